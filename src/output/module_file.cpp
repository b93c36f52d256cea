// Naming and writing the module files.
#include "output/module_file.h"

#include "output/listing.h"
#include "output/target_directory.h"
#include "runtime/runtime.h"

Text CurrentFileName{};

void SetModuleFileName(uint32_t address, bool rName, std::string_view extension)
{
    CurrentFileName = HexStr(address, 8);
    if (rName) CurrentFileName.bytes[0] = 'r';
    AppendText(CurrentFileName, extension);
}

void WriteModuleFile(const uint8_t* data, uint32_t count)
{
    FlushOutput();
    Text name = JoinText(TextView(TargetDirectory), TextView(CurrentFileName));
    File file{};
    CreateForWriting(file, TextView(name));
    WriteExactly(file, data, count);
    CloseFile(file);
}

void WriteStoredModule(const uint8_t* data, uint32_t count, std::string_view lead)
{
    WriteModuleFile(data, count);
    WriteText(lead);
    WriteHex(count, 8);
    WriteText("  ");
    WriteText(TextView(CurrentFileName));
}
