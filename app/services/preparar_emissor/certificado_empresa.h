#pragma once
// Putting a company's digital certificate in place from a file the operator chose.
#include <string>

class TZarpelModeloEmpresa;

// Opens the file as PKCS#12 (PFX) with the company's stored password (`CertificadoSenha`),
// checks that the certificate carries a CNPJ with the company's CNPJ root (its first eight
// digits), then writes the file's bytes to CaminhoCertificado(empresa), readable by its owner
// alone (the file holds a private key), creating the folders. Returns that path.
// A file that does not pass raises a Portuguese message saying why, and nothing is written;
// a copy that fails raises "Não foi possível copiar o certificado para <path>.".
std::string InstalarCertificadoEmpresa(const TZarpelModeloEmpresa& empresa, const std::string& arquivo);
