// The record file on the systems that write none (Windows, OS/2): their
// programs leave ROMPEEL_RECORDS alone, and every record call is a no-op.
#include "runtime/records.h"

bool RecordsWanted()
{
    return false;
}

void WriteRecord(const RecordLine&) {}

Text OpenedInputName()
{
    return Text{};
}
