#pragma once
// The namespace of the NF-e layout: notes, their envelopes, events and the authority's answers.

namespace nfe {

inline constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";

}  // namespace nfe
