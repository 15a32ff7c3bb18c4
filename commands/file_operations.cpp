#include "commands/file_operations.h"

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/child_programs.h"
#include "core/input.h"
#include "display/pop_up.h"
#include "display/standard_output.h"
#include "display/text_screen.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/sjis.h"

namespace kobri {

namespace {

constexpr PopUpBox LineBox{.left = 8, .top = 7, .right = 69, .bottom = 9};
constexpr PopUpBox DeleteBox{.left = 13, .top = 7, .right = 38, .bottom = 10};
constexpr uint8_t PromptColumn = 10;
constexpr uint8_t PromptRow = 8;

Text<12> EntryName(uint8_t column, int row) {
    MapFileTable();
    return EntryAt(column, row).name;
}

// One line from standard input, which the console reads with its own editing and echo
// at its cursor; the CR LF that ends it is not kept, and only 255 characters count.
Text<255> ReadConsoleLine() {
    Text<255> line;
    for (;;) {
        char buffer[64];
        uint16_t read = 0;
        if (platform::dos::Files().Read(0, buffer, sizeof buffer, read) != platform::dos::DosError::None || read == 0)
            return line;
        for (uint16_t i = 0; i < read; ++i) {
            if (buffer[i] == '\n') return line;
            if (buffer[i] != '\r') line.PushBack(buffer[i]);
        }
    }
}

// The frame every operation runs in: the input flushed, the table mapped, the screen
// saved with the pointer off it; after the operation, the screen back and the directory
// rescanned, whether anything ran or not (the cursor backs off onto the last entry left).
template <class Operation>
void InFileOperationFrame(const PopUpBox& box, Operation&& operation) {
    MapFileTable();
    OpenPopUp(box);
    operation();
    ClosePopUp();
    RescanAndRedrawList();
}

// Copy and rename: the prompt in the box, the console's cursor shown while the line is
// typed, hidden again after (the console clears its screen; the saved one comes back).
Text<255> AskInBox(std::string_view prompt) {
    WriteStandardOutput("\x1b[>5l\r\n");
    LocateCursor(PromptColumn, PromptRow);
    WriteStandardOutput(prompt);
    Text<255> line = ReadConsoleLine();
    return line;
}

void HideConsoleCursor() { WriteStandardOutput("\x1b[>5h\x1b[2J\r\n"); }

// The line, or nothing when it names no single name: then the box says why until a key
// or a button answers.
bool AcceptName(std::string_view line) {
    const std::string_view bad = ForbiddenNameCharacter(line);
    if (bad.empty()) return true;
    WriteStandardOutput("\x1b[>5h");
    ClearArea(LineBox.left, LineBox.top, LineBox.right, LineBox.bottom);
    DrawBox(LineBox.left, LineBox.top, LineBox.right, LineBox.bottom);
    std::string text(ForbiddenCharacterText);
    text += bad == " " ? BlankText : bad;
    PutText(PromptColumn, PromptRow, colour::White, PlainFlags, text);
    FlushInput();
    for (;;) {
        const bool key = PollKeyboard();
        PollMouse();
        if (key || input_state.left_button || input_state.right_button) break;
    }
    FlushInput();
    return false;
}

}  // namespace

std::string_view ForbiddenNameCharacter(std::string_view line) {
    size_t first = line.find_first_not_of(' ');
    size_t last = line.find_last_not_of(' ');
    if (first == std::string_view::npos) return {};
    constexpr std::string_view forbidden = "\"+,/;<=>[]|";
    for (size_t i = first; i <= last; ++i) {
        const auto b = static_cast<uint8_t>(line[i]);
        if (platform::shift_jis::IsLeadByte(b) && i + 1 < line.size()) {
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F || b == ' ' || forbidden.find(line[i]) != std::string_view::npos)
            return line.substr(i, 1);
    }
    return {};
}

std::string CopyCommandLine(std::string_view name, std::string_view destination) {
    std::string line = "COPY ";
    line += name;
    line += ' ';
    line += destination;
    if (platform::shift_jis::EndsWithBackslash(destination)) line += name;
    return line;
}

std::string RenameCommandLine(std::string_view name, std::string_view new_name) {
    std::string line = "REN ";
    line += name;
    line += ' ';
    line += new_name;
    return line;
}

std::string DeleteCommandLine(std::string_view name) {
    std::string line = "DEL ";
    line += name;
    return line;
}

void CopyEntry(uint8_t column, int row) {
    InFileOperationFrame(LineBox, [&] {
        const Text<255> destination = AskInBox(CopyPrompt);
        if (!destination.empty() && AcceptName(destination.view()))
            RunCommand(true, CopyCommandLine(EntryName(column, row).view(), destination.view()));
        HideConsoleCursor();
    });
}

void RenameEntry(uint8_t column, int row) {
    InFileOperationFrame(LineBox, [&] {
        const Text<255> new_name = AskInBox(RenamePrompt);
        if (!new_name.empty() && AcceptName(new_name.view()))
            RunCommand(true, RenameCommandLine(EntryName(column, row).view(), new_name.view()));
        HideConsoleCursor();
    });
}

void DeleteEntry(uint8_t column, int row) {
    InFileOperationFrame(DeleteBox, [&] {
        PutText(14, 8, 7, 0x01, DeleteFirstLine);
        PutText(14, 9, 7, 0x01, DeleteSecondLine);
        bool key = false;
        for (;;) {
            key = PollKeyboard();
            PollMouse();
            if (key || input_state.left_button || input_state.right_button) break;
        }
        // The physical Y key, whatever the shift state; anything else, a click included, is no.
        if (key && ScanToChar(input_state.scan_code) == 'Y')
            RunCommand(true, DeleteCommandLine(EntryName(column, row).view()));
    });
}

}  // namespace kobri
