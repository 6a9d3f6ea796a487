/*
 * Holds INI text in memory as an ordered list of sections, each with an ordered list of key and
 * value pairs. SetText splits the text with SplitLines and SetStrings parses the lines. The read
 * and write methods find sections and keys through Find, which matches names with SameText, and
 * Text writes everything back with CRLF line ends. Sections and keys keep the order in which they
 * were first seen or added. Comments and blank lines are not stored, so a pass through SetText and
 * Text drops them.
 */
#include "platform/ini.h"

#include "platform/text.h"

namespace plat {

// A line ends at \r, \n or \r\n, so "a\r\n\r\nb" gives a, an empty line and b; text after the last
// break is one more line, and a final break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void MemIniFile::SetText(std::string_view text) { SetStrings(SplitLines(text)); }

void MemIniFile::SetStrings(const std::vector<std::string>& lines) {
    sections_.clear();
    // Index of the section the following keys go to; -1 before any section, and for the
    // repetition of a section already seen (its keys are not looked up).
    long current = -1;
    bool repeated = false;
    for (const auto& raw : lines) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
            // A header already seen, matched with SameText, keeps the first section: the keys
            // under the repeat are skipped until the next new header.
            repeated = Find(name) != nullptr;
            if (!repeated) {
                sections_.push_back(Section{name, {}});
                current = static_cast<long>(sections_.size()) - 1;
            }
            continue;
        }
        // Keys before any header and lines without '=' are dropped; key and value split at the
        // first '=', so "a=b=c" gives key a and value b=c.
        if (current < 0 || repeated) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // A key repeated inside one section is stored twice; reads and writes use the first one.
        sections_[static_cast<std::size_t>(current)].values.emplace_back(
            Trim(std::string_view(line).substr(0, eq)), Trim(std::string_view(line).substr(eq + 1)));
    }
}

std::string MemIniFile::Text() const {
    std::string out;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        // Every line ends in CRLF and a blank line separates sections; a section with no keys
        // still writes its header.
        if (i > 0) out += "\r\n";
        out += "[" + sections_[i].name + "]\r\n";
        for (const auto& [k, v] : sections_[i].values) out += k + "=" + v + "\r\n";
    }
    return out;
}

const MemIniFile::Section* MemIniFile::Find(std::string_view section) const {
    for (const auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

MemIniFile::Section* MemIniFile::Find(std::string_view section) {
    for (auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

bool MemIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool MemIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return false;
    for (const auto& kv : s->values)
        if (SameText(kv.first, key)) return true;
    return false;
}

std::vector<std::string> MemIniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::pair<std::string, std::string>> MemIniFile::ReadSectionValues(std::string_view section) const {
    const Section* s = Find(section);
    return s ? s->values : std::vector<std::pair<std::string, std::string>>{};
}

std::string MemIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    if (const Section* s = Find(section))
        for (const auto& [k, v] : s->values)
            if (SameText(k, key)) return v;
    return std::string(def);
}

void MemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = Find(section);
    // An unknown section is added at the end, and an unknown key at the end of its section, so
    // Text writes them last.
    if (!s) {
        sections_.push_back(Section{std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& [k, v] : s->values)
        if (SameText(k, key)) {
            v = std::string(value);
            return;
        }
    s->values.emplace_back(std::string(key), std::string(value));
}

int MemIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    // A missing key reaches StrToIntDef as empty text, with def as its fallback.
    return StrToIntDef(ReadString(section, key, ""), def);
}

void MemIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

bool MemIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // The default passes through as 1 or 0, and any nonzero number reads as true; WriteBool writes
    // 1 or 0 to match.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void MemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

}  // namespace plat
