// The symbol table of the log: a header now and then and one row per symbol record.
#pragma once

struct ChanDecBlock;
struct ChdThreadParamT;
struct LogSettings;

void ChanDecPrintSymbolTable(ChdThreadParamT* r, const ChanDecBlock* chd, const LogSettings* settings);
