#pragma once
// The two enumerations of the cloud types that the façade's settings hold. They travel as
// their identifier text ("taProducao", "atToken"); the value order is the service's.
#include <string>

enum class TVQAmbiente { taProducao, taHomologacao };
enum class TVQAuthType { atNone, atToken, atBasic };

// The "ambiente" header: "taProducao" for production, "taHomologacao" for anything else.
std::string AmbienteToText(TVQAmbiente value);
