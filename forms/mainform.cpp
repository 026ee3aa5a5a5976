#include "forms/mainform.h"

#include "board.h"
#include "console/console.h"
#include "forms/editor.h"
#include "forms/fieldstate.h"
#include "render/colorcode.h"

const std::string_view BoardName = DURGAPP_BOARD_NAME;
const std::string_view BoardNumber = DURGAPP_BOARD_NUMBER;

namespace {
constexpr char UpArrow = 24;
constexpr char DownArrow = 25;
constexpr char CornerUpRight = static_cast<char>(192);

// Rows 12 to 16: the five lines of what the applicant can offer.
constexpr std::string_view OfferLine = "`15[`11.`03.`08...................................`03.`11.`15]";
}  // namespace

void DrawMainForm() {
  WriteColoredLine("                           `15DuRG `11Application Generator             `08<by PLiMoReX>");
  WriteColoredLine(
      "                           `15\xCD`11\xCD`03\xCD`08"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "`03\xCD`11\xCD`15\xCD");
  WriteColoredLine("`15R`11e`03a`08l N`03a`11m`15e [`11.`03.`08.....................`03.`11.`15]");
  WriteColoredLine("`15A`11l`03i`11a`15s     [`11.`03.`08.....................`03.`11.`15]");
  WriteColoredLine("`15V`11o`03i`08ce Ph`03o`11n`15e  [`11.`03.`08.........`03.`11.`15]");
  WriteColoredLine("`15D`11a`03t`08a Ph`03o`11n`15e   [`11.`03.`08..................`03.`11.`15]");
  WriteColoredLine("`15C`11u`03r`08rent Aff`03i`11l`15s [`11.`03.`08................`03.`11.`15]");
  WriteColoredLine("`15P`11a`03s`08t Aff`03i`11l`15s [`11.`03.`08...................`03.`11.`15]");
  WriteColoredLine("`15A`11g`03e  `15[`03..`15]");
  ConsoleWriteLine();
  WriteColoredLine("`15W`11h`03a`08t Do you think you can offer Durgmo`03o`11r`15?");
  for (int i = 0; i < 5; ++i) WriteColoredLine(OfferLine);
  ConsoleWriteLine();

  WriteColored("`15A`11p`03p`08lying `03a`11s `15a `08:  ");
  ConsoleWrite(' ');
  ConsoleWrite(UpArrow);
  WriteColoredLine(" `15M`11u`03s`08ic`03i`11a`15n`08");
  WriteColoredLine("(space 2 select)    `15A`11n`03s`08i Art`03i`11s`15t `08        When finished, upload .app file to");
  WriteColored("                    `15P`11r`03o`08gram`03m`11e`15r `08");
  WriteColored("         ");
  ConsoleWrite(BoardName);
  ConsoleWrite(" at ");
  ConsoleWrite(BoardNumber);
  ConsoleWriteLine();
  WriteColoredLine("                    `15C`11o`03u`08r`03i`11e`15r `08            and email number 1 or 2 saying you");
  WriteColoredLine("                    `15D`11i`03s`03t`11r`15o  `08            applied.");
  WriteColored("                  ");
  ConsoleWrite(DownArrow);
  WriteColoredLine(" `15V`11G`03A`08/RIP art`03i`11s`15t");

  SetTextColor(8);
  ConsoleWrite("              ");
  ConsoleWrite(UpArrow);
  ConsoleWrite(":back ");
  ConsoleWrite(DownArrow);
  ConsoleWrite(",");
  ConsoleWrite(CornerUpRight);
  ConsoleWrite(">:next ESC:quit <ENTER> on last line saves");
  ConsoleWriteLine();
  SetTextColor(8);
}

void RunMainForm() {
  ClearScreen();
  DrawMainForm();
  MoveCursor(12, 3);
  FormDone = false;
  CurrentField = 1;
  ClearAnswers();
  CursorPos = 1;
  EditBuffer.Clear();
  AppFileName = {};
  FieldCount = 18;
  MainFormMode = true;
  EditForm();
}
