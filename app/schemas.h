#pragma once
// The XSD schema set that the program carries, unpacked at every start into
// "Plugin\Ibira\Esquemas\vm60\" under the program folder, where the tax-authority
// component validates notes with it.
#include <string>

class TZarpelResourcesEsquemas {
public:
    static constexpr const char* kResourceName = "NFCeEsquemas";

    // Loads the configuration (its first use), writes the embedded zip into the schema
    // folder, unpacks it there (overwriting) and deletes it. A failure never stops the
    // start: it is written to the log and the folder keeps what it had.
    static void Config();

    // AppPath + "Plugin\Ibira\Esquemas\vm60\".
    static std::string Folder();
};
