// The processor's item dictionary: one entry per item id 0 .. 335.
#include "item_table.h"

#include "item_layout.h"
#include "item_store.h"

#include <array>
#include <cstring>

namespace item_layout {
namespace {

// Live items and menu nodes, in id order; every id not listed is an empty
// slot. Menu nodes keep their menu path as mnemonic, their number as
// options and their child list as fixed storage text.
constexpr Row live_rows[] = {
    {0, "Sd", 8, ITEM_TEXT, 1, nullptr, nullptr},
    {1, "CA", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {2, "BR", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {3, "", 17, ITEM_TEXT, 1, nullptr, nullptr},
    {4, "K-", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {5, "SE", 16, ITEM_TEXT, 1, nullptr, nullptr},
    {6, "SN", 16, ITEM_TEXT, 1, nullptr, nullptr},
    {7, "R!", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {8, "2i", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {9, "Co", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {10, "s.", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {11, "_ ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {12, "S.", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {13, "er", 8, ITEM_BLOCK4, 1, nullptr, nullptr},
    {14, "i.", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {15, "o.", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {17, "ky", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {20, "Rv", 16, ITEM_TEXT, 1, nullptr, nullptr},
    {24, "s%", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {34, "M!", 14, ITEM_TEXT, 1, nullptr, nullptr},
    {37, "a+", 1, ITEM_BYTE, 2, "Hide menu|Show menu", nullptr},
    {39, "TD", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {41, "fn", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {42, "", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {43, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {44, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {45, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {46, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {47, "", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {51, "Tc", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {52, "TC", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {59, "AG", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {60, "fr", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {61, "ft", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {62, "fm", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {63, "fM", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {64, "fd", 4, ITEM_LONG, 1, nullptr, nullptr},
    {65, "T ", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {66, "TB", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {67, "Tm", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {68, "TM", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {69, "Td", 4, ITEM_LONG, 1, nullptr, nullptr},
    {70, "D ", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {71, "SG", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {72, "\x04\xE0", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {73, "\x04\xE2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {74, "GF", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {75, "DT", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {76, "DW", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {77, "Dd", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {78, "D.", 1, ITEM_BYTE, 2, "basic|standard|API|baume|gas vol|liquid norm|ref Dens|net oil",
     nullptr},
    {79, "%+", 1, ITEM_BYTE, 2, "Hide menu|Show menu", nullptr},
    {80, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {81, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {82, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {83, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {84, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {85, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {86, " ", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {89, "A+", 1, ITEM_BYTE, 2, "Hide menu|Show menu", nullptr},
    {90, "Cj", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {91, "Ck", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {92, "Cl", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {93, "Cm", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {94, "Cn", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {95, "Co", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {96, "Cp", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {97, "Pi", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {98, "Pj", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {99, "Pk", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {100, "", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {102, "Pl", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {103, "Pm", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {108, "%a", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {109, "%b", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {110, "a%", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {111, "b%", 1, ITEM_FLOAT, 1, nullptr, nullptr},
    {112, "bm", 1, ITEM_BYTE, 2, "no calc|Solid calc|soluble calc", nullptr},
    {113, "a1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {114, "a2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {115, "a3", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {116, "b1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {117, "b2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {118, "b3", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {119, "\x03\x66", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {120, "I1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {121, "I2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {122, "Fo", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {123, "\x31\xDB", 26, ITEM_RANGE, 5, nullptr, nullptr},
    {124, "\x32\xDB", 26, ITEM_RANGE, 5, nullptr, nullptr},
    {125, "\x66\xDB", 26, ITEM_RANGE, 5, nullptr, nullptr},
    {126, "\x31\xA2", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {127, "\x32\xA2", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {128, "\x46\xA2", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {129, "fe", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {130, "p.", 1, ITEM_BYTE, 2, "Frequency|Pulse|PWM", nullptr},
    {131, "pi", 1, ITEM_BYTE, 5, "65|70", nullptr},
    {132, "ps", 4, ITEM_FLOAT, 6, "131", nullptr},
    {133, "pw", 4, ITEM_LONG, 1, nullptr, nullptr},
    {134, "C3", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {135, "A2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {136, "T2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {137, "AL", 72, ITEM_BLOCK7, 1, nullptr, nullptr},
    {140, "pw", 1, ITEM_BYTE, 2, "Not set|Operator|Technician|?|Engineer|?|?|?|Factory", nullptr},
    {141, "PL", 16, ITEM_BLOCK6, 1, nullptr, nullptr},
    {142, "p1", 16, ITEM_TEXT, 7, nullptr, nullptr},
    {143, "p2", 4, ITEM_LONG, 7, nullptr, nullptr},
    {144, "p3", 4, ITEM_LONG, 7, nullptr, nullptr},
    {145, "p4", 4, ITEM_LONG, 7, nullptr, nullptr},
    {147, "2v", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {148, "2w", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {149, "2x", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {150, "ru", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {151, "rt", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {152, "rt", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {153, "rS", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {154, "rP", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {155, "Dg", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {160, "2m", 1, ITEM_BYTE, 2, "show message|no message|alarms only|diag. only", nullptr},
    {162, "2M", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {166, "21", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {167, "22", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {168, "2F", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {169, "2A", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {170, "\x43\xF6", 4, ITEM_LONG, 1, nullptr, nullptr},
    {172, "W2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {174, "Wb", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {175, "W1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {176, "23", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {177, "2%", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {178, "2a", 1, ITEM_BYTE, 5, "60|65|70|71|175|172|242|243|244|245", nullptr},
    {179, "dm", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {180, "i+", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {181, "c1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {182, "c2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {183, "K6", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {184, "K7", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {185, "K8", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {186, "K9", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {187, "k1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {188, "n0", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {189, "n1", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {190, "n2", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {191, "tc", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {192, "Dr", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {193, "2%", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {194, "k0", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {195, "H1", 2, ITEM_LONG, 1, nullptr, nullptr},
    {196, "H0", 2, ITEM_LONG, 1, nullptr, nullptr},
    {197, "Pr", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {201, "CP", 2, ITEM_LONG, 1, nullptr, nullptr},
    {202, "PA", 4, ITEM_LONG, 1, nullptr, nullptr},
    {205, "", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {206, "", 2, ITEM_LONG, 1, nullptr, nullptr},
    {207, "", 2, ITEM_LONG, 1, nullptr, nullptr},
    {208, "", 2, ITEM_LONG, 1, nullptr, nullptr},
    {209, "", 2, ITEM_LONG, 1, nullptr, nullptr},
    {210, "", 2, ITEM_LONG, 1, nullptr, nullptr},
    {211, "", 2, ITEM_LONG, 1, nullptr, nullptr},
    {216, "T.", 8, ITEM_TEXT, 1, nullptr, nullptr},
    {217, "D.", 8, ITEM_TEXT, 1, nullptr, nullptr},
    {223, "T#", 16, ITEM_TEXT, 1, nullptr, nullptr},
    {224, "i ", 16, ITEM_TEXT, 1, nullptr, nullptr},
    {225, "A#", 11, ITEM_TEXT, 1, nullptr, nullptr},
    {226, "AI", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {227, "As", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {228, "Ao", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {229, "I3", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {230, "\x03\xDB", 26, ITEM_RANGE, 1, nullptr, nullptr},
    {231, "\x33\xA2", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {232, "as", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {233, "ao", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {234, "tc", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {235, "tC", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {236, "LC", 1, ITEM_BYTE, 2, "MDLS-20464|MDLS-20433", nullptr},
    {237, "sv", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {242, "P ", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {243, "d ", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {244, "Qv", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {245, "Qf", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {246, "Ad", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {247, "fe", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {248, "v ", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {249, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {250, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {251, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {252, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {253, "PW", 1, ITEM_BYTE, 1, nullptr, nullptr},
    {256, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {257, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {258, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {259, "", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {260, "ID", 1, ITEM_BYTE, 5, "65|70|71|175|172|242|243|244|245", nullptr},
    {261, "EN", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {262, "Om", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {263, "OM", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {264, "Vm", 4, ITEM_FLOAT, 6, "260", nullptr},
    {265, "VM", 4, ITEM_FLOAT, 6, "260", nullptr},
    {266, "Oa", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {267, "ID", 1, ITEM_BYTE, 5, "65|70|71|175|172|242|243|244|245", nullptr},
    {268, "EN", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {269, "Om", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {270, "OM", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {271, "Vm", 4, ITEM_FLOAT, 6, "267", nullptr},
    {272, "VM", 4, ITEM_FLOAT, 6, "267", nullptr},
    {273, "Oa", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {274, "ID", 1, ITEM_BYTE, 5, "65|70|71|175|172|242|243|244|245", nullptr},
    {275, "EN", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {276, "Om", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {277, "OM", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {278, "Vm", 4, ITEM_FLOAT, 6, "274", nullptr},
    {279, "VM", 4, ITEM_FLOAT, 6, "274", nullptr},
    {280, "Oa", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {281, "ID", 1, ITEM_BYTE, 5, "65|70|71|175|172|242|243|244|245", nullptr},
    {282, "EN", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {283, "Om", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {284, "OM", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {285, "Vm", 4, ITEM_FLOAT, 6, "281", nullptr},
    {286, "VM", 4, ITEM_FLOAT, 6, "281", nullptr},
    {287, "Oa", 4, ITEM_FLOAT, 1, nullptr, nullptr},
    {288, "ID", 1, ITEM_BYTE, 5, "65|70|152", nullptr},
    {289, "EN", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {290, "Lo", 4, ITEM_FLOAT, 6, "288", nullptr},
    {291, "Hi", 4, ITEM_FLOAT, 6, "288", nullptr},
    {292, "Tx", 1, ITEM_BYTE, 2, "limit|density|temperature|PID", nullptr},
    {293, "ID", 1, ITEM_BYTE, 5, "65|70|152", nullptr},
    {294, "EN", 1, ITEM_BYTE, 2, "Disable|Enable", nullptr},
    {295, "Lo", 4, ITEM_FLOAT, 6, "293", nullptr},
    {296, "Hi", 4, ITEM_FLOAT, 6, "293", nullptr},
    {297, "Tx", 1, ITEM_BYTE, 2, "limit|density|temperature|PID", nullptr},
    {300, "Root", 16, ITEM_TEXT, 0, "", "301|302|303"},
    {301, "Measurement", 16, ITEM_TEXT, 0, "162", "70|71|65|150|151|152"},
    {302, "System", 16, ITEM_TEXT, 0, "9999", "317|318|319"},
    {303, "Set Up", 16, ITEM_TEXT, 0, "9999", "311|312|313|314|315|316|335"},
    {311, "SetUp/Cal", 16, ITEM_TEXT, 0, "9999", "321|322|323"},
    {312, "SetUp/SysIO", 16, ITEM_TEXT, 0, "9999", "325|326|329|330|331"},
    {313, "SetUp/Menus", 16, ITEM_TEXT, 0, "9999", "9|79|37|160|162|177|178|166|167|168|169"},
    {314, "SetUp/Alarms", 16, ITEM_TEXT, 0, "169", "332|333"},
    {315, "SetUp/Program", 16, ITEM_TEXT, 0, "9999",
     "112|110|111|113|114|115|116|117|118|181|182|134"},
    {316, "SetUp/Password", 16, ITEM_TEXT, 0, "9999", "140|142|143|144|145"},
    {317, "System/Sensor", 16, ITEM_TEXT, 0, "-184", "183|184|60|247|65|136"},
    {318, "System/I0 Stat", 16, ITEM_TEXT, 0, "9999", "120|121|226|135|14|15"},
    {319, "System/About", 16, ITEM_TEXT, 0, "-3", "0|4|5|6|223|224|225|217|216"},
    {321, "SetUp/Cal/Dens", 16, ITEM_TEXT, 0, "147",
     "72|73|74|75|76|39|77|78|41|153|154|90|91|92|93|94|95|96|97|98|99|155"},
    {322, "SetUp/Cal/RTD", 16, ITEM_TEXT, 0, "148", "65|51|52|67|68|69|234|235"},
    {323, "SetUp/Cal/Drv", 16, ITEM_TEXT, 0, "149", "186|187|188|189|190|192|193|194|195|196"},
    {324, "SetUp/Cal/Zero", 16, ITEM_TEXT, 0, "161",
     "256|20|33|20|28|64|65|60|23|24|25|26|29|40|44"},
    {325, "SetUp/SysIO/C1", 16, ITEM_TEXT, 0, "166", "120|260|261|262|263|264|265|266|126|166"},
    {326, "SetUp/SysIO/C2", 16, ITEM_TEXT, 0, "167", "121|267|268|269|270|271|272|273|127|167"},
    {327, "SetUp/SysIO/C3", 16, ITEM_TEXT, 0, "176", "229|274|275|276|277|278|279|280|231|176"},
    {328, "SetUp/SysIO/Fo", 16, ITEM_TEXT, 0, "168",
     "122|281|282|283|284|285|286|287|128|130|131|132|133|168"},
    {329, "SetUp/SysIO/Com", 16, ITEM_TEXT, 0, "9999", "1|2|34|201|202"},
    {330, "SetUp/SysIO/RO", 16, ITEM_TEXT, 0, "9999", "14|15"},
    {331, "SetUp/SysIO/AI", 16, ITEM_TEXT, 0, "8", "226|227|228|246|135|232|233"},
    {332, "SetUp/Alarms/A", 16, ITEM_TEXT, 0, "169", "288|289|290|291|292"},
    {333, "SetUp/Alarms/B", 16, ITEM_TEXT, 0, "169", "293|294|295|296|297"},
    {335, "SetUp/Display", 16, ITEM_TEXT, 0, "9999", "9|236"},
};

// Its id is EMPTY_SLOT_ID rather than its index, which is how valid_id(), item_type_of() and
// is_menu_node() tell an empty slot from a live item; the Layout skips it for the same reason.
constexpr Row empty_row{EMPTY_SLOT_ID, "", 1, ITEM_BYTE, 1, nullptr, nullptr};

// Evaluated at compile time through the constexpr below: every index gets empty_row first, then
// each live row is copied to the index of its id, so an id left out of live_rows, such as 16,
// stays empty.
constexpr std::array<Row, ITEM_COUNT> build_rows()
{
    std::array<Row, ITEM_COUNT> all{};
    for (auto &r : all)
        r = empty_row;
    // A repeated id would let the later row win without a trace; rows_in_order() turns that into a
    // build error.
    for (const Row &r : live_rows)
        all[r.id] = r;
    return all;
}

// Being constexpr, the table exists before any code runs, so row() and item_type_of() are usable
// from any static initializer.
constexpr std::array<Row, ITEM_COUNT> rows = build_rows();

// Requires strictly ascending ids below ITEM_COUNT: 15 followed by 15 or by 14 fails, as does an
// id equal to ITEM_COUNT, which build_rows() would index past the end.
constexpr bool rows_in_order()
{
    int last = -1;
    for (const Row &r : live_rows) {
        if (r.id <= last || r.id >= ITEM_COUNT)
            return false;
        last = r.id;
    }
    return true;
}

// With empty true, counts empty slots and ignores type; with empty false, counts live rows of that
// type, menu nodes included when their type matches.
constexpr int count_rows(int type, bool empty)
{
    int n = 0;
    for (const Row &r : rows)
        if ((r.id == EMPTY_SLOT_ID) == empty && (empty || r.type == type))
            ++n;
    return n;
}

// The build fails when a row is added, removed or retyped without the expected counts being
// changed too; text, range, block and menu rows are not counted.
static_assert(rows_in_order(), "item rows must be unique and ascending");
static_assert(count_rows(0, true) == 79, "79 empty slots");
static_assert(count_rows(ITEM_BYTE, false) == 69, "69 byte items");
static_assert(count_rows(ITEM_LONG, false) == 17, "17 long items");
static_assert(count_rows(ITEM_FLOAT, false) == 125, "125 float items");

// The alarm block (item 137, 72 bytes) holds two alarms of 36 bytes each,
// alarm A at offset 0 and alarm B at offset 36. Within an alarm the fields
// are packed in this order: EN byte (+0), ID byte (+1), Lo float (+2),
// Tx byte (+6), Hi float (+7); the remaining bytes are unused.
constexpr int ALARM_BLOCK_ID = 137;
// Alarm B's field offsets are alarm A's plus this value, so B's Hi lies at 36 + 7 = 43 within item
// 137.
constexpr int ALARM_B_OFFSET = 36;

// One item whose value lives inside another item's region.
struct SubItem {
    // The sub-item's own id.
    int id;
    // The item whose bytes hold the value; it needs a region of its own, which items 123, 124,
    // 125, 230 and 137 have through a nonzero kind.
    int parent;
    // Byte offset of the value inside the parent's region.
    int field;
};

// Each sub-item shares bytes with its parent: a decoded record 123 changes what items 260 to 266
// read, and a write to 263 changes record 123. Entries do not depend on one another, so their
// order here does not matter.
constexpr SubItem sub_items[] = {
    // range records: EN, ID, Om, OM, Vm, VM, Oa
    {261, 123, RANGE_EN},
    {260, 123, RANGE_ID},
    {262, 123, RANGE_OM_LOW},
    {263, 123, RANGE_OM_HIGH},
    {264, 123, RANGE_VM_LOW},
    {265, 123, RANGE_VM_HIGH},
    {266, 123, RANGE_OA},
    {268, 124, RANGE_EN},
    {267, 124, RANGE_ID},
    {269, 124, RANGE_OM_LOW},
    {270, 124, RANGE_OM_HIGH},
    {271, 124, RANGE_VM_LOW},
    {272, 124, RANGE_VM_HIGH},
    {273, 124, RANGE_OA},
    {275, 230, RANGE_EN},
    {274, 230, RANGE_ID},
    {276, 230, RANGE_OM_LOW},
    {277, 230, RANGE_OM_HIGH},
    {278, 230, RANGE_VM_LOW},
    {279, 230, RANGE_VM_HIGH},
    {280, 230, RANGE_OA},
    {282, 125, RANGE_EN},
    {281, 125, RANGE_ID},
    {283, 125, RANGE_OM_LOW},
    {284, 125, RANGE_OM_HIGH},
    {285, 125, RANGE_VM_LOW},
    {286, 125, RANGE_VM_HIGH},
    {287, 125, RANGE_OA},
    // alarm A: EN, ID, Lo, Tx, Hi
    {289, ALARM_BLOCK_ID, 0},
    {288, ALARM_BLOCK_ID, 1},
    {290, ALARM_BLOCK_ID, 2},
    {292, ALARM_BLOCK_ID, 6},
    {291, ALARM_BLOCK_ID, 7},
    // alarm B
    {294, ALARM_BLOCK_ID, ALARM_B_OFFSET + 0},
    {293, ALARM_BLOCK_ID, ALARM_B_OFFSET + 1},
    {295, ALARM_BLOCK_ID, ALARM_B_OFFSET + 2},
    {297, ALARM_BLOCK_ID, ALARM_B_OFFSET + 6},
    {296, ALARM_BLOCK_ID, ALARM_B_OFFSET + 7},
};

// Bytes reserved for an item and readable from its offset, before the Layout rounds the
// reservation up.
int value_bytes(const Row &r)
{
    switch (r.type) {
    case ITEM_BYTE:
        return 1;
    case ITEM_LONG:
    case ITEM_FLOAT:
        // Item 195 has size 2 but still gets 4 bytes, since decode() and load_u32 move 4 bytes for
        // every long and float item.
        return 4; // whatever `size` says
    case ITEM_RANGE:
        return RANGE_RECORD_SIZE;
    default:
        // Texts and blocks hold at most `size` bytes including the NUL; one
        // more byte stays zero so that an unbounded read still stops inside.
        return r.size + 1;
    }
}

// Offsets and capacities of every item inside an ItemStore's byte area, plus that area's size;
// each store uses the same one, so offsets and total_bytes() agree.
struct Layout {
    std::array<Slot, ITEM_COUNT> slots{};
    int total = 0;

    // Two passes: regions for items of their own, then sub-items pointed into their parents.
    Layout()
    {
        for (const Row &r : rows) {
            // Empty slots and menu nodes (kind 0) get no region and keep offset -1; storage()
            // hands out a menu node's child list instead.
            if (r.id == EMPTY_SLOT_ID || r.kind == 0)
                continue;
            Slot &s = slots[r.id];
            // Offsets follow id order, since rows is indexed by id.
            s.offset = total;
            s.capacity = value_bytes(r);
            // Rounding to a multiple of 4 makes each region start at a multiple of 4: a byte item
            // reserves 4, an 18-byte text 20, a 73-byte block 76.
            total += (s.capacity + 3) & ~3;
        }
        // Runs after the first pass because it needs the parents' offsets; it replaces the offset
        // and capacity each sub-item got there.
        for (const SubItem &sub : sub_items) {
            const Slot &parent = slots[sub.parent];
            Slot &s = slots[sub.id];
            // Item 263 (field RANGE_OM_HIGH = 10 in record 123) ends up at record 123's offset
            // plus 10.
            s.offset = parent.offset + sub.field;
            // Capacity comes from the sub-item's own row: 1 for an EN byte, 4 for an Om float.
            s.capacity = value_bytes(rows[sub.id]);
            // Only range parents set record and field, so decode() refreshes a slope for range
            // sub-items, while alarm sub-items keep record -1.
            if (rows[sub.parent].type == ITEM_RANGE) {
                s.record = sub.parent;
                s.field = sub.field;
            }
        }
    }
};

// Built on the first call; C++ runs a function-local static's initializer once, even when first
// calls come from several threads. ItemStore's constructor reaches it through total_bytes().
const Layout &layout()
{
    static const Layout l;
    return l;
}

} // namespace

// No bounds check; the id must be 0 .. ITEM_COUNT-1, and an empty slot yields empty_row.
const Row &row(int id)
{
    return rows[id];
}
// An id given no region keeps offset -1 and capacity 0.
const Slot &slot(int id)
{
    return layout().slots[id];
}
// Menu nodes are the live rows of kind 0, here ids 300 to 335.
bool is_menu_node(int id)
{
    return rows[id].id != EMPTY_SLOT_ID && rows[id].kind == 0;
}
// The sum of the rounded regions laid out by the Layout's first pass.
int total_bytes()
{
    return layout().total;
}

} // namespace item_layout

namespace {

// Reads the constexpr rows, not the layout; the child list is not copied, so menu nodes keep it
// only in the rows, where ItemStore reads it.
ItemDef make_def(int n)
{
    const item_layout::Row &r = item_layout::row(n);
    return ItemDef{r.id, r.mnemonic, r.size, r.type, r.kind, r.options};
}

} // namespace

#define D(n) make_def(n)
// Pastes each digit onto p: D10(1) yields D(10) to D(19), D10(13) yields D(130) to D(139).
#define D10(p)                                                                                     \
    D(p##0), D(p##1), D(p##2), D(p##3), D(p##4), D(p##5), D(p##6), D(p##7), D(p##8), D(p##9)

// The entries run D(0) to D(9), D10(1) to D10(32) for ids 10 to 329, then 330 to 335 one by one,
// so entry n describes id n. make_def is not constexpr, so this array is filled at dynamic
// initialization, in no set order relative to other files' statics.
const ItemDef item_table[ITEM_COUNT] = {
    D(0),    D(1),    D(2),    D(3),    D(4),    D(5),    D(6),    D(7),    D(8),    D(9),
    D10(1),  D10(2),  D10(3),  D10(4),  D10(5),  D10(6),  D10(7),  D10(8),  D10(9),  D10(10),
    D10(11), D10(12), D10(13), D10(14), D10(15), D10(16), D10(17), D10(18), D10(19), D10(20),
    D10(21), D10(22), D10(23), D10(24), D10(25), D10(26), D10(27), D10(28), D10(29), D10(30),
    D10(31), D10(32), D(330),  D(331),  D(332),  D(333),  D(334),  D(335),
};

#undef D10
#undef D

// Works from the static rows rather than item_table, so that it is safe to
// call before item_table has been initialised.
bool item_type_of(int id, uint8_t *type)
{
    // The same test as valid_id() in item_store.cpp: an id out of range or an empty slot gives
    // false and leaves *type untouched.
    if (id < 0 || id >= ITEM_COUNT || item_layout::row(id).id != id)
        return false;
    // type may be null when only whether the item exists is asked.
    if (type)
        *type = item_layout::row(id).type;
    return true;
}
