#pragma once
// The document model of one NF-e / NFC-e: TNFe and every group it owns (namespace
// nfe::nota). The classes are generated from model/layout_nfe.txt, where their members,
// kinds and initial values are listed; this header is where users include them from.
//
// Conventions of every class: members are public and start at zero, empty text or the first
// value of their enumeration unless the table gives another value; owned groups are plain
// members, always present; lists are nfe::TIbiraObjectList of their item class (New, Add,
// Items with an out-of-range error, Count, Clear, Delete, Assign); coded members are
// nfe::TCodigo, which keeps a code the tables do not know; Assign (and copying) makes an
// independent deep copy. The event model keeps its own classes apart, in nfe::evento.
#include "nfe/model/model_generated.h"
