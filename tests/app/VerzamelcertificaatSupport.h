#pragma once
// What the tests of the collective certificate share: alphabets and
// scrambled passwords made here (not by the program's descrambler), the
// table file, certificate files made by the openssl command, and the
// settings of an account on the loopback FTP server.
#include <filesystem>
#include <string>

#include "FtpTestServer.h"
#include "TestPki.h"
#include "keurvink/Bytes.h"

namespace keurvink::test {

// 74 different characters, and the scrambled alphabet: the plain one
// turned seven places.
extern const std::string GewoonAlfabet;
std::string VersleuteldAlfabet();
// APlain in scrambled form: each character of the plain alphabet replaced
// by the scrambled character at its place.
std::string Versleuteld(const std::string& APlain);
// "OntcijferVersleuteld=...\nOntcijferGewoon=...\n"
std::string AlfabetInstellingen();

// The password of the tests' collective-certificate files, with a blank
// that no alphabet holds.
inline const std::string VerzamelWachtwoord = "Verzamel geheim 7!";

// Writes the table file verzamelcertificaten.ini, or removes it.
void WriteVerzamelTabel(const std::string& AText);
void RemoveVerzamelTabel();
// A table file section for a row from ADays before today to ADays after
// it (local dates), naming AFile with the tests' password.
std::string TabelRijRondVandaag(int ADays, const std::string& AFile);
// A date ADays from today, local time, as YYYY-MM-DD.
std::string DatumVanaf(int ADays);

// A fresh services certificate with the common name, with its key.
TTestCertificate Verzamelcertificaat(const std::string& ACommonName);
// The root of those certificates; a test that needs the test step's verdict
// trusts it as a PKIoverheid root (VertrouwAlsPkiOverheid).
const TTestCertificate& VerzamelRoot();
// A PFX made by `openssl pkcs12` of the certificate, or of a fresh one with
// the common name, protected with APassword.
TBytes VerzamelPfx(const TTestCertificate& ACertificate, const std::string& APassword = VerzamelWachtwoord);
TBytes VerzamelPfx(const std::string& ACommonName, const std::string& APassword = VerzamelWachtwoord);

// The folder where the program keeps fetched files, and a file in it.
std::filesystem::path LokaalVerzamelbestand(const std::string& AFile);

// Puts AFile into the server's download folder "/pki--get".
void OpDeServer(const TFtpTestServer& AServer, const std::string& AFile, const TBytes& ABytes);

// Settings lines of the account on AServer (TLS with its certificate as
// FtpCaFile when it has one, plain otherwise), home "/" and download folder
// "/pki--get".
std::string VerzamelFtpInstellingen(const TFtpTestServer& AServer);

}  // namespace keurvink::test
