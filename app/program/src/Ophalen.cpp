#include "keurvink/program/Ophalen.h"

#include "keurvink/Exception.h"

namespace keurvink {

TBytes HaalOp(const std::string& AAdres)
{
    throw Exception("ophalen nog niet beschikbaar: " + AAdres);
}

}  // namespace keurvink
