// ExpandTemplate: every sequence of the template language and its edge cases, as one table
// over a real file table.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "browser/file_list.h"
#include "browser/file_table.h"
#include "commands/templates.h"
#include "config/configuration.h"
#include "core/ems_store.h"
#include "test_machine.h"

namespace kobri {
namespace {

// Runs templates through ExpandTemplate by storing a name under the list cursor, expanding, and
// comparing the resulting line and two flags. The fixture pins what the results depend on: the
// date, two variables, the program directory and the cursor. All table rows run on one machine and
// one list slot, so each store replaces the entry of the row before. Rows are positional, and one
// that leaves off the last two values expects both flags to be false.
struct TemplateCase {
    std::string_view name;
    std::string_view command_template;
    std::string_view entry;  // the name stored under the cursor
    std::string expected;
    bool silent = false;
    bool no_wait = false;
};

// Parentheses matter: with braces this would be a string of two characters, not 250.
const std::string Long250(250, 'A');

// Unknown letters are swallowed together with their $, so A$XB gives AB. $F cuts a file name at
// its first point, hence A.B.C gives A.
const TemplateCase Cases[] = {
    {"padded $C", "PLAY $C", "SONG.M      ", "PLAY SONG.M      "},
    {"$F on a file", "$F", "SONG.M      ", "SONG"},
    {"$F on a directory keeps its blanks", "$F", "MUSIC       ", "MUSIC       "},
    {"$F on the parent label", "$F", ParentLabel, std::string(ParentLabel)},
    {"$F on a name with two points", "$F", "A.B.C       ", "A"},
    {"$C of an empty slot", "[$C]", "", "[]"},
    {"$$", "A$$B", "", "A$B"},
    {"$X gives nothing", "A$XB", "", "AB"},
    {"lower case $c gives nothing", "A$cB", "SONG.M      ", "AB"},
    {"unset $(TMP)", "$(TMP)\\X", "", "\\X"},
    {"set variable, name upper-cased", "$(kobri_t)!", "", "VALUE!"},
    {"unclosed $( takes the rest as the name", "X$(KOBRI_T", "", "XVALUE"},
    {"name cut to 31 characters", "$(KOBRI_THIRTY_ONE_CHARACTERS_XXXIGNORED)", "", "THIRTYONE"},
    {"$S$K set both, append nothing", "$S$K", "", "", true, true},
    {"$S alone", "PMP $C$S", "SONG.M      ", "PMP SONG.M      ", true, false},
    {"lone final $", "PLAY $", "", "PLAY "},
    {"$M$D on 1 March", "$M$D", "", "0301"},
    {"$N", "$NRESULT.TXT", "", "A:\\KOBRI\\RESULT.TXT"},
    {"cut at 255 bytes", "", "SONG.M      ", ""},  // filled in below
};

class TemplatesTest : public testing::MachineTest {
protected:
    testing::MachineOptions Options() const override { return testing::BrowserMachine(); }
    void SetUp() override {
        MachineTest::SetUp();
        dos().set_fixed_date({2027, 3, 1});
        dos().SetVariable("KOBRI_T", "VALUE");
        dos().SetVariable("KOBRI_THIRTY_ONE_CHARACTERS_XXX", "THIRTYONE");  // 31 characters
        // $N inserts this text as it stands, so the closing backslash is what separates it from
        // RESULT.TXT.
        start_up_environment.program_directory = std::string_view("A:\\KOBRI\\");
        list_cursor = {};
        list_cursor.column = 2;
        list_cursor.row_in_page = 1;
    }
    // The row is counted from the top of the list, not of the page, so the entry lands exactly
    // where the cursor points. The table must be mapped before the store.
    void Store(std::string_view name) {
        MapFileTable();
        FileEntry entry;
        entry.name = name;
        StoreEntry(list_cursor.column, list_cursor.top + list_cursor.row_in_page, entry);
    }
};

TEST_F(TemplatesTest, EverySequenceAndEdgeCase) {
    for (const TemplateCase& c : Cases) {
        Store(c.entry);
        std::string command_template(c.command_template);
        std::string expected = c.expected;
        // This row is recognised by its name, so renaming it in the table alone would leave it
        // testing an empty template. 250 letters leave room for 5 of the 12 characters of the
        // entry: SONG.
        if (c.name == "cut at 255 bytes") {
            command_template = Long250 + "$C";
            expected = Long250 + "SONG.";
        }
        const ExpandedCommand result = ExpandTemplate(command_template);
        EXPECT_EQ(result.line.str(), expected) << c.name;
        EXPECT_EQ(result.silent, c.silent) << c.name;
        EXPECT_EQ(result.no_wait, c.no_wait) << c.name;
    }
}

// The current entry is read through the file table's own pages, even when the frame
// showed the screen copy last.
TEST_F(TemplatesTest, MapsTheFileTableItself) {
    Store("SONG.M      ");
    MapFileTable();
    SaveScreen();  // the frame now shows the screen handle's pages
    EXPECT_EQ(ExpandTemplate("$C").line.str(), "SONG.M      ");
}

}  // namespace
}  // namespace kobri
