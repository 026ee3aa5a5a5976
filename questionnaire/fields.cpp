#include "questionnaire/fields.h"

#include <iterator>

#include "board.h"

const std::string_view BoardName = DURGAPP_BOARD_NAME;
const std::string_view BoardNumber = DURGAPP_BOARD_NUMBER;

namespace {

constexpr Field RoleLine(Role role, int16_t column, int16_t row) {
  return {column, row, 1, {}, {}, {}, 0, FieldKind::RoleLine, role};
}

// The main form. Rows 18 to 23 hold the role list between the instructions;
// rows 19 to 22 from column 41 the instruction panel (below).
constexpr FormText MainTexts[] = {
    {28, 1, "`15DuRG `11Application Generator             `08<by PLiMoReX>"},
    {1, 2,
     "`08                           `15\xCD`11\xCD`03\xCD`08"
     "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
     "`03\xCD`11\xCD`15\xCD"},
    {1, 18, "`15A`11p`03p`08lying `03a`11s `15a `08:   \x18 "},
    {1, 19, "`08(space 2 select)    "},
    {32, 19, "`15 `08        "},
    {1, 20, "`08                    "},
    {31, 20, "`15 `08         "},
    {1, 21, "`08                    "},
    {28, 21, "`15 `08            "},
    {1, 22, "`08                    "},
    {27, 22, "`15  `08            "},
    {1, 23, "`08                  \x19 "},
    {1, 24, "`08              \x18:back \x19,\xC0>:next ESC:quit <ENTER> on last line saves"},
};

// The instruction panel: where the application goes. At home the applicant
// uploads the file to the board; a caller the board serves is told that it
// stays there. Each served line takes no more room than the one it stands
// for (checked below).
constexpr FormText UploadPanel[] = {
    {41, 19, "`08When finished, upload .app file to"},
    {41, 20, "`08" DURGAPP_BOARD_NAME " at " DURGAPP_BOARD_NUMBER},
    {41, 21, "`08and email number 1 or 2 saying you"},
    {41, 22, "`08applied."},
};
constexpr FormText KeptPanel[] = {
    {41, 19, "`08Your finished application is kept"},
    {41, 20, "`08on " DURGAPP_BOARD_NAME},
    {41, 21, "`08for the group. You need not upload"},
    {41, 22, "`08or mail."},
};

// The main form's texts with one panel or the other.
template <size_t N, size_t M>
struct JoinedTexts {
  FormText text[N + M];
};
template <size_t N, size_t M>
constexpr JoinedTexts<N, M> Join(const FormText (&a)[N], const FormText (&b)[M]) {
  JoinedTexts<N, M> joined{};
  for (size_t i = 0; i < N; ++i) joined.text[i] = a[i];
  for (size_t i = 0; i < M; ++i) joined.text[N + i] = b[i];
  return joined;
}
constexpr auto UploadMainTexts = Join(MainTexts, UploadPanel);
constexpr auto KeptMainTexts = Join(MainTexts, KeptPanel);

constexpr Field MainFields[] = {
    {12, 3, 25, {1, 3, "`15R`11e`03a`08l N`03a`11m`15e "}, "Applicants real name : "},
    {12, 4, 25, {1, 4, "`15A`11l`03i`11a`15s     "}, "Applicants alias : "},
    {15, 5, 13, {1, 5, "`15V`11o`03i`08ce Ph`03o`11n`15e  "}, "Voice phone # : "},
    {15, 6, 22, {1, 6, "`15D`11a`03t`08a Ph`03o`11n`15e   "}, "Data phone # : "},
    {17, 7, 20, {1, 7, "`15C`11u`03r`08rent Aff`03i`11l`15s "}, "Current group affiliations : "},
    {14, 8, 23, {1, 8, "`15P`11a`03s`08t Aff`03i`11l`15s "}, "Past group affiliations : "},
    {7, 9, 2, {1, 9, "`15A`11g`03e  "}, "Applicants age : ", {}, 3},
    {2, 12, 39, {1, 11, "`15W`11h`03a`08t Do you think you can offer Durgmo`03o`11r`15?"}, "(1) ",
     "what they can offer : "},
    {2, 13, 39, {}, "(2) "},
    {2, 14, 39, {}, "(3) "},
    {2, 15, 39, {}, "(4) "},
    {2, 16, 39, {}, "(5) "},
    RoleLine(Role::Musician, 21, 18),
    RoleLine(Role::AnsiArtist, 21, 19),
    RoleLine(Role::Programmer, 21, 20),
    RoleLine(Role::Courier, 21, 21),
    RoleLine(Role::Distro, 21, 22),
    RoleLine(Role::VgaRipArtist, 21, 23),
};

// The role forms, drawn on the right of the main form.
constexpr FormText MusicianTexts[] = {{48, 3, "`15Applying as a Musician ..."}};
constexpr Field MusicianFields[] = {
    {45, 6, 34, {45, 5, "`15U`11s`03u`08al music type? (MOD, S3M, e`03t`11c`15)"}, "Music format : "},
    {45, 9, 34, {48, 8, "`15S`11o`03n`08g type? (Dance,techno, e`03t`11c`15)"}, "Music type : "},
    {45, 12, 34, {46, 11, "`15H`11o`03w `08much experience do you ha`03v`11e`15?"}, "Amount of experience : "},
    {45, 15, 34, {47, 14, "`15A`11n`03y`08thing else we should kn`03o`11w`15?"}, "(1) ", "Anything else? : "},
    {45, 16, 34, {}, "(2) "},
    {45, 17, 34, {}, "(3) "},
};

constexpr FormText AnsiArtistTexts[] = {{44, 4, "`15Applying as an ansi artist ..."}};
constexpr Field AnsiArtistFields[] = {
    {45, 7, 32, {44, 6, "`15H`11o`03w `08long have you been doing ans`03i`11s`15?"}, "Has been doing ansis for : "},
    {45, 10, 32, {44, 9, "`15 C`11a`03n `08you do fonts, pics, or bo`03t`11h`15?"}, "Fonts, pics, or both? : "},
    {45, 13, 32, {44, 12, "`15   A`11n`03y`08thing else we should kn`03o`11w`15?"}, "(1) ", "Comments : "},
    {45, 14, 32, {}, "(2) "},
    {45, 15, 32, {}, "(3) "},
};

constexpr FormText CoderTexts[] = {{44, 3, "`08      `15Applying as a coder ..."}};
constexpr Field CoderFields[] = {
    {45, 5, 33, {44, 4, "`15  H`11o`03w `08long have you been codi`03n`11g`15?"}, "Has been coding for : "},
    {45, 8, 33, {44, 7, "`15  T`11y`03p`08e of progs you usually co`03d`11e`15?"}, "(1) ", "Type of programs : "},
    {45, 9, 33, {}, "(2) "},
    {45, 13, 33,
     {44, 11,
      "`15 W`11h`03a`08t programming languages do `03y`11o`15u\n"
      "`15      u`11s`03u`08ally use when codi`03n`11g`15?"},
     "Languages most frequently used : "},
    {45, 16, 33, {44, 15, "`15    A`11n`03y`08thing else we should k`03n`11o`15w"}, "(1) ", "Comments : "},
    {45, 17, 33, {}, "(2) "},
};

constexpr FormText CourierTexts[] = {{44, 3, "`08   `15Applying as a Courier ..."}};
constexpr Field CourierFields[] = {
    {57, 5, 5, {44, 5, "`15M`11o`03d`08em sp`03e`11e`15d "}, "Modem speed : "},
    {75, 5, 3, {63, 5, "`15 a`11r`03e`08a c`03o`11d`15e "}, "Area code : "},
    {73, 6, 5, {44, 6, "`15C`11a`03n `08you call long distan`03c`11e`15? "}, "can they call LD? : "},
    {45, 9, 33, {44, 8, "`15  N`11a`03m`08e lots of boards you ar`03e `11o`15n"}, "(1) ", "Boards they can call :"},
    {45, 10, 33, {}, "(2) "},
    {45, 11, 33, {}, "(3) "},
    {45, 13, 33, {44, 12, "`15I`11f `03a`08nd where you have I-net acc`03e`11s`15s"}, "Internet access ? : "},
    {45, 16, 33, {44, 15, "`15   A`11n`03y`08thing else you wanna s`03a`11y`15?"}, "(1) ", "Comments :"},
    {45, 17, 33, {}, "(2) "},
};

constexpr FormText DistroTexts[] = {{44, 4, "`08   `15Applying as a distro site ..."}};
constexpr Field DistroFields[] = {
    {57, 6, 22, {44, 6, "`15B`11o`03a`08rds N`03a`11m`15e "}, "Boards name : "},
    {52, 7, 19, {44, 7, "`15N`11u`03mb`11e`15r "}, "Number : "},
    {51, 8, 2, {44, 8, "`15N`11o`03d`11e`15s "}, "Nodes : ", {}, 11},
    {68, 8, 11, {54, 8, "`15 M`11o`03d`08em sp`03e`11e`15d "}, "Modem speed : "},
    {63, 9, 16, {44, 9, "`15M`11e`03g`08s online/to`03t`11a`15l "}, "Megs online / total : "},
    {63, 10, 16, {44, 10, "`15T`11y`03p`08e (PD,Art,e`03t`11c`15) "}, "Type of board : "},
    {67, 11, 12, {44, 11, "`15B`11e`03e`08n up for how lo`03n`11g`15? "}, "Board has been up for : "},
    {57, 12, 22, {44, 12, "`15S`11y`03s`08op Al`03i`11a`15s "}, "Sysops alias : "},
    {51, 13, 3, {44, 13, "`15U`11s`03e`11rs "}, "Amount of users : ", {}, 15},
    {72, 13, 7, {55, 13, "`15  C`11a`03l`08ls per `03d`11a`15y "}, "Calls per day : "},
    {45, 16, 34, {44, 15, "`15   A`11n`03y`08thing else we should kn`03o`11w`15? "}, "(1) ", "Comments : "},
    {45, 17, 34, {}, "(2) "},
};

constexpr FormText VgaRipTexts[] = {{44, 4, "`08   `15Applying as a VGA/RIP artist..."}};
constexpr Field VgaRipFields[] = {
    {45, 7, 33, {44, 6, "`15  D`11o `03y`08ou do VGA's, RIP's, or bo`03t`11h`15?"}, "VGA or RIP? : "},
    {45, 10, 33, {44, 9, "`15W`11h`03a`08t drawing program(s) do you u`03s`11e`15?"}, "What drawing programs? : "},
    {45, 13, 33, {44, 12, "`15 H`11o`03w`08 much experience do you ha`03v`11e`15?"}, "Amount of experience : "},
    {45, 16, 33, {44, 15, "`15   A`11n`03y`08thing else we should kn`03o`11w`15?"}, "(1) ", "Anything else? : "},
    {45, 17, 33, {}, "(2) "},
};

template <size_t F, size_t T>
constexpr FieldTable TableOf(const Field (&fields)[F], const FormText (&texts)[T]) {
  return {fields, static_cast<int>(F), texts, static_cast<int>(T)};
}

constexpr FieldTable MainTable = TableOf(MainFields, UploadMainTexts.text);
constexpr FieldTable ServedMainTable = TableOf(MainFields, KeptMainTexts.text);

// In the order of the roles.
constexpr FieldTable RoleTables[] = {
    TableOf(MusicianFields, MusicianTexts), TableOf(AnsiArtistFields, AnsiArtistTexts),
    TableOf(CoderFields, CoderTexts),       TableOf(CourierFields, CourierTexts),
    TableOf(DistroFields, DistroTexts),     TableOf(VgaRipFields, VgaRipTexts),
};
static_assert(std::size(RoleTables) == RoleCount, "one field table for each role");

// The checks every table passes, at compile time.

// A colour code: a backquote, "0", "1" or "B", and a digit.
constexpr bool IsColorCode(std::string_view t, size_t i) {
  return i + 2 < t.size() && t[i] == '`' && (t[i + 1] == '0' || t[i + 1] == '1' || t[i + 1] == 'B') &&
         t[i + 2] >= '0' && t[i + 2] <= '9';
}

// The cells a row of colour-coded text takes, or -1 when the row does not
// begin with its colour or holds a backquote that is no colour code.
constexpr int RowCells(std::string_view row) {
  if (!IsColorCode(row, 0)) return -1;
  int cells = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] != '`') {
      ++cells;
    } else if (IsColorCode(row, i)) {
      i += 2;
    } else {
      return -1;
    }
  }
  return cells;
}

// What a form draws on one row, from column first to last.
struct Span {
  int row, first, last;
};

struct Spans {
  Span span[64];
  int count;
  bool fits;  // every span within the screen, every text well formed

  constexpr void Add(int row, int first, int last) {
    if (count == 64 || row < 1 || row > 25 || first < 1 || last > 80 || last < first) {
      fits = false;
      return;
    }
    span[count++] = Span{row, first, last};
  }
  constexpr void AddText(const FormText& t) {
    if (t.row == 0) return;
    // The colour-code writer draws at most 255 characters of a text.
    if (t.text.size() > 255) fits = false;
    int row = t.row;
    size_t start = 0;
    for (size_t i = 0; i <= t.text.size(); ++i) {
      if (i < t.text.size() && t.text[i] != '\n') continue;
      int cells = RowCells(t.text.substr(start, i - start));
      if (cells <= 0) fits = false;
      Add(row++, t.column, t.column + cells - 1);
      start = i + 1;
    }
  }
};

constexpr Spans SpansOf(const FieldTable& table) {
  Spans s{};
  s.fits = true;
  for (int i = 0; i < table.text_count; ++i) s.AddText(table.texts[i]);
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    s.AddText(f.prompt);
    if (f.kind == FieldKind::RoleLine) {
      s.Add(f.row, f.column, f.column + RowCells(RoleEntryOf(f.role).normal_text) - 1);
    } else {
      s.Add(f.row, f.column - 1, f.column + f.width);  // the brackets around the dots
    }
  }
  return s;
}

// Nothing a form draws covers anything else it draws, so the texts and
// fields may be drawn in any order, and a field moved or widened onto its
// neighbour does not build.
constexpr bool DrawnApart(const FieldTable& table) {
  Spans s = SpansOf(table);
  if (!s.fits) return false;
  for (int i = 0; i < s.count; ++i) {
    for (int j = i + 1; j < s.count; ++j) {
      const Span& a = s.span[i];
      const Span& b = s.span[j];
      if (a.row == b.row && a.first <= b.last && b.first <= a.last) return false;
    }
  }
  return true;
}

// Every text field has a width an answer can fill and a label in the file;
// a role line has neither label nor heading.
constexpr bool FieldsWellFormed(const FieldTable& table) {
  if (table.count < 1 || table.count > MaxFields) return false;
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    bool text = f.kind == FieldKind::Text;
    if (text && (f.width < 1 || f.width >= AnswerMax || f.label.empty())) return false;
    if (f.label.size() > LabelMax || f.heading.size() > LabelMax) return false;
    if (!text && (f.width != 1 || !f.label.empty() || !f.heading.empty() || f.role == Role::Count)) return false;
  }
  return true;
}

// The main form: its text fields, then one role line for each role in the
// order of the roles, one row apart.
constexpr bool MainFormHoldsTheRoleList(const FieldTable& table) {
  int first = table.count - RoleCount;
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    if ((i < first) != (f.kind == FieldKind::Text)) return false;
    if (i >= first && (f.role != static_cast<Role>(i - first) || f.column != table.fields[first].column ||
                       f.row != table.fields[first].row + (i - first))) {
      return false;
    }
  }
  return first > 0;
}

constexpr bool RoleFormsHoldTextFieldsOnly() {
  for (const FieldTable& table : RoleTables) {
    for (int i = 0; i < table.count; ++i) {
      if (table.fields[i].kind != FieldKind::Text) return false;
    }
  }
  return true;
}

constexpr bool AllTablesWellFormed() {
  if (!FieldsWellFormed(MainTable) || !DrawnApart(MainTable)) return false;
  if (!FieldsWellFormed(ServedMainTable) || !DrawnApart(ServedMainTable)) return false;
  for (const FieldTable& table : RoleTables) {
    if (!FieldsWellFormed(table) || !DrawnApart(table)) return false;
  }
  return true;
}

static_assert(AllTablesWellFormed(), "every field and text within the screen, none on another, each text field labelled");
static_assert(MainFormHoldsTheRoleList(MainTable), "the main form ends in the role list, a line for each role in order");

// The served panel stands where the panel of a run at home does, line for
// line, none longer.
constexpr bool ServedPanelFits() {
  if (std::size(KeptPanel) != std::size(UploadPanel)) return false;
  for (size_t i = 0; i < std::size(KeptPanel); ++i) {
    const FormText& kept = KeptPanel[i];
    const FormText& upload = UploadPanel[i];
    if (kept.column != upload.column || kept.row != upload.row || RowCells(kept.text) > RowCells(upload.text)) {
      return false;
    }
  }
  return true;
}
static_assert(ServedPanelFits(), "the served panel's lines are where the panel's are, none longer");
static_assert(RoleFormsHoldTextFieldsOnly(), "a role form holds text fields only");

constexpr bool RoleLinesHighlightInPlace() {
  for (const RoleEntry& e : RoleTable) {
    if (RowCells(e.normal_text) <= 0 || RowCells(e.normal_text) != RowCells(e.highlighted_text)) return false;
  }
  return true;
}
static_assert(RoleLinesHighlightInPlace(), "a role line's highlighted text takes the cells of its normal text");

}  // namespace

const FieldTable MainFieldTable = MainTable;
const FieldTable ServedMainFieldTable = ServedMainTable;

const FieldTable& RoleFieldTable(Role role) { return RoleTables[static_cast<int>(role)]; }
