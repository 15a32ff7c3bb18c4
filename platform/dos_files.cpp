// Placeholder run-time file operations until the host file layer lands: every search
// finds nothing, every file operation fails as on an empty drive.
#include "platform/dos.h"

namespace kobri::platform::dos {

DosError FindFirst(std::string_view, uint8_t, FindData&) { return DosError::NoMoreFiles; }
DosError FindNext(FindData&) { return DosError::NoMoreFiles; }
uint8_t CurrentDrive() { return 2; }
uint8_t SelectDisk(uint8_t) { return 3; }
bool DriveExists(uint8_t drive) { return drive == 0 || drive == 3; }
DosError GetCurrentDirectory(uint8_t, Text<255>& path) {
    path.Clear();
    return DosError::None;
}
DosError ChangeDirectory(std::string_view) { return DosError::PathNotFound; }
DosError Open(std::string_view, OpenMode, uint16_t&) { return DosError::FileNotFound; }
DosError Create(std::string_view, uint16_t&) { return DosError::AccessDenied; }
DosError Read(uint16_t, void*, uint16_t, uint16_t& read) {
    read = 0;
    return DosError::InvalidHandle;
}
DosError Write(uint16_t, const void*, uint16_t, uint16_t& written) {
    written = 0;
    return DosError::InvalidHandle;
}
DosError Seek(uint16_t, int32_t, int, uint32_t& position) {
    position = 0;
    return DosError::InvalidHandle;
}
DosError Close(uint16_t) { return DosError::InvalidHandle; }
DosError Erase(std::string_view) { return DosError::FileNotFound; }
DosError Rename(std::string_view, std::string_view) { return DosError::FileNotFound; }

TextReader::~TextReader() { Close(); }
DosError TextReader::Open(std::string_view) { return DosError::FileNotFound; }
bool TextReader::ReadLine(Text<255>&) { return false; }
void TextReader::Close() { open_ = false; }
bool TextReader::Fill() { return false; }

bool HostPathToDos(std::string_view, Text<255>&) { return false; }

Date GetDate() { return {}; }

}  // namespace kobri::platform::dos
