#pragma once
// The applications the tests type in, and the files they give.
#include <ctime>
#include <string>

namespace example {

// 21:07:45 on 9 March 1996, UTC: the time of the example's completion line.
constexpr time_t ClockTime = 826405665;
inline time_t Clock() { return ClockTime; }
inline const std::string Stamp = "\r\ncompleted at 21:07:45 on 3/9/1996\r\n";

// Pat Sample's main form, filled in down to the Musician line.
inline const std::string MainFormKeys =
    "Pat Sample{Enter}Nightjar{Enter}555-0100{Enter}555-0199{Enter}none{Enter}none{Enter}17{Enter}"
    "fast transfers at night{Enter}two nodes{Enter}{Enter}{Enter}{Enter}";

// The header section those keys write.
inline const std::string Header =
    "Applicants real name : Pat Sample\r\n"
    "Applicants alias : Nightjar\r\n"
    "Voice phone # : 555-0100\r\n"
    "Data phone # : 555-0199\r\n"
    "Current group affiliations : none\r\n"
    "Past group affiliations : none\r\n"
    "Applicants age : 17\r\n"
    "what they can offer : \r\n"
    "(1) fast transfers at night\r\n"
    "(2) two nodes\r\n"
    "(3) \r\n"
    "(4) \r\n"
    "(5) \r\n";

// Pat's Courier form, ended by Enter on its last field, and its section.
inline const std::string CourierKeys =
    "14.4k{Enter}555{Enter}yes{Enter}First Example BBS{Enter}Second Example BBS{Enter}"
    "{Enter}no{Enter}best reached evenings{Enter}{Enter}";
inline const std::string CourierSection =
    "Modem speed : 14.4k\r\n"
    "Area code : 555\r\n"
    "can they call LD? : yes\r\n"
    "Boards they can call :\r\n"
    "(1) First Example BBS\r\n"
    "(2) Second Example BBS\r\n"
    "(3) \r\n"
    "Internet access ? : no\r\n"
    "Comments :\r\n"
    "(1) best reached evenings\r\n"
    "(2) \r\n";

// A short whole run: Ann on the main form, Ansi Artist, "long" in its first
// field, Escape; and the three sections it writes.
inline const std::string AnnKeys =
    "xAnn{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down} long{Enter}{Esc}";
inline const std::string AnnFile = "durgansi.app";
inline const std::string AnnHeader =
    "Applicants real name : Ann\r\nApplicants alias : \r\nVoice phone # : \r\nData phone # : \r\n"
    "Current group affiliations : \r\nPast group affiliations : \r\nApplicants age : \r\n"
    "what they can offer : \r\n(1) \r\n(2) \r\n(3) \r\n(4) \r\n(5) \r\n";
inline const std::string AnnSection =
    "Has been doing ansis for : long\r\nFonts, pics, or both? : \r\nComments : \r\n(1) \r\n(2) \r\n(3) \r\n";

}  // namespace example
