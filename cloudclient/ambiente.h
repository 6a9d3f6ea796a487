#pragma once
// The environment and the authentication kind that the façade's settings hold are the cloud
// types of the models (models/modelos.txt); the façade and the request layer name them
// without the namespace. They travel as their identifier text ("taProducao", "atToken").
#include <string>

#include "cloudclient/models/modelos.h"

using vq::TVQAmbiente;
using vq::TVQAuthType;

// The "ambiente" header: "taProducao" for production, "taHomologacao" for anything else.
std::string AmbienteToText(TVQAmbiente value);
