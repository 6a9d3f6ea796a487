#pragma once
// An INI text held in memory: sections in brackets, "key=value" lines, comment lines that
// start with ";". Section and key names compare without regard to ASCII letter case;
// values are kept as written (trimmed). Nothing is read from or written to disk here: the
// caller hands the text in and takes it out.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

// The lines of a text broken at CR LF, LF or CR; a break at the very end opens no line.
std::vector<std::string> SplitLines(std::string_view text);

class MemIniFile {
public:
    // The file name is only remembered for the caller; it is never opened.
    explicit MemIniFile(std::string fileName = {}) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }
    void FileName(std::string name) { fileName_ = std::move(name); }

    // Replaces the whole content by the lines of the text (CR LF, LF or CR breaks). Each
    // line is trimmed; empty lines and lines starting with ";" are skipped; "[name]" opens
    // a section; "key=value" lines (key and value trimmed) before any section, and lines
    // without "=", are ignored. A section that appears again keeps its first keys and
    // ignores the later ones for lookups, and a key that appears twice answers with its
    // first value.
    void SetText(std::string_view text);
    void SetStrings(const std::vector<std::string>& lines);
    // "[name]" and its "key=value" lines, sections separated by an empty line, CR LF breaks.
    std::string Text() const;
    void Clear() { sections_.clear(); }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in the order they first appeared.
    std::vector<std::string> Sections() const;
    // The section's keys and values in the order of the text.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Decimal integer (surrounding blanks and a sign allowed); anything else gives def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // Read as an integer: 0 is false, any other number true; a missing or non-numeric
    // value gives def. Written as "1" or "0".
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Section* Find(std::string_view section) const;
    Section* Find(std::string_view section);

    std::string fileName_;
    std::vector<Section> sections_;
};

}  // namespace plat
