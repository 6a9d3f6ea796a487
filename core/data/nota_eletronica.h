#pragma once
// Data access to the notes of one company and to their stored XML.
#include <memory>
#include <string>

#include "core/data/dao_base.h"
#include "core/data/interfaces.h"
#include "core/encadeavel.h"

class TZarpelDAONotaEletronica
    : public TZarpelDAOBase<TZarpelModeloNotaEletronica>,
      public TZarpelEncadeavel<IZarpelDAONotaEletronica, TZarpelDAONotaEletronica, TZarpelComIdEmpresa> {
public:
    static std::shared_ptr<IZarpelDAONotaEletronica> New(std::shared_ptr<IZarpelComponents> components);
    using TZarpelDAOBase::TZarpelDAOBase;

    TZarpelModeloNotaEletronicaLista ListarPeriodo(plat::TDateTime inicio, plat::TDateTime fim) override;
    int32_t ContarPeriodo(plat::TDateTime inicio, plat::TDateTime fim) override;
    void PercorrerPeriodo(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                          const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) override;
    void PercorrerAutorizadas(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte,
                              const std::function<void(const TZarpelModeloNotaEletronica&)>& cada) override;
    TZarpelModeloNotaEletronicaLista ListarAutorizadasComContingencia(plat::TDateTime inicio,
                                                                     plat::TDateTime fim) override;
    TZarpelModeloNotaEletronicaLista ListarAutorizadas(plat::TDateTime inicio, plat::TDateTime fim) override;
    TZarpelModeloNotaEletronicaLista ListarContingenciasPendentes(TNFCeAmbiente ambiente, plat::TDateTime inicio,
                                                                 plat::TDateTime fim) override;
    void MarcarAutorizada(std::string_view chaveRegistro, std::string_view chaveAutorizada, std::string_view pathXml,
                          std::string_view protocolo, int32_t status) override;
    void Inserir(const TZarpelModeloNotaEletronica& nota) override;
    bool Existe(std::string_view chave) override;
    std::string XmlContent(std::string_view chave) override;
    std::optional<std::string> XmlContentStream(std::string_view chave) override;

protected:
    std::optional<TZarpelModeloNotaEletronica> DataSetToEntity(const plat::db::DataSet& dataSet) override;

private:
    // The company and the period, the parameters every listing shares.
    void ParamsPeriodo(plat::TDateTime inicio, plat::TDateTime fim);
    // The company's authorised notes issued in the period, on Query() with its parameters set;
    // each listing adds its own order.
    plat::db::Query& AutorizadasDoPeriodo(plat::TDateTime inicio, plat::TDateTime fim);
    // The walk of PercorrerPeriodo, over the authorised notes alone when asked.
    void Percorrer(plat::TDateTime inicio, plat::TDateTime fim, int32_t porParte, bool soAutorizadas,
                   const std::function<void(const TZarpelModeloNotaEletronica&)>& cada);

};

namespace app::data {

// The stored XML of a note from its `xmlContent64` text: the Base64 decoded (line breaks
// ignored) to the stored bytes, read as XmlComoGuardado says: in the stored encoding, a signed
// note keeping the breaks inside its root element, any other text losing every break of its
// encoding, a text the reading refuses as stored.
std::string DecodificarXmlContent(std::string_view xmlContent64);
// The stored form of an XML: the Base64 of its bytes, CR LF after every 76 characters.
std::string CodificarXmlContent(std::string_view xml);

}  // namespace app::data
