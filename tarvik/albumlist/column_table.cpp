// The column table and the value functions shared by the row loaders.
#include "albumlist/column_table.h"

#include <array>
#include <cstdio>

#include "plat/com/bstr.h"
#include "views/field_values.h"

namespace tarvik {
namespace {

constexpr std::uint32_t kT = kColumnKindText;
constexpr std::uint32_t kL = kColumnKindLongText;
constexpr std::uint32_t kN = kColumnKindNumber;
constexpr std::uint32_t kF = kColumnKindFlag;
constexpr std::uint32_t kR = kColumnRightAligned;
constexpr std::uint32_t kP = kColumnPerRowText;

// width, label, code, level, kind, format. Three codes here are in neither field table of the
// engine: 0x05A39303 (a track's lyrics), 0xE41102F0 (the composer's sort name) and 0x34A9E5F2
// (the file a track was imported from).
constexpr std::array<ListColumnDef, kListColumnCount> kColumns = {{
    {240, 5329, 0x062B99E2, 1, kT, kP},  // 0 title
    {120, 5330, 0x9FEFA437, 3, kT, 0},  // 1 artist / trackartist
    {120, 5643, 0x880604FF, 3, kT, 0},  // 2 artistsort
    {80, 5331, 0xE8BE72B2, 1, kT, 0},  // 3 year
    {120, 5332, 0xCFF4B037, 1, kT, 0},  // 4 albumkind
    {120, 5333, 0x1600323E, 1, kT, 0},  // 5 category
    {120, 5334, 0xAD003362, 1, kT, 0},  // 6 genre
    {80, 5335, 0xAB621BC9, 1, kT, 0},  // 7 format
    {240, 5005, 0x734D36D2, 3, kL, 0},  // 8 comment / trackcomment
    {240, 5006, 0x503D0C16, 3, kL, 0},  // 9 cddbext / trackcddbext
    {80, 5007, 0x7B2C5C9E, 1, kN, 0},  // 10 trackcount
    {80, 5744, 0xFF0EE431, 1, kN, kR},  // 11 releasedate
    {80, 5337, 0x05962560, 1, kT, 0},  // 12 label
    {80, 5338, 0xBE7507A9, 1, kT, kP},  // 13 number
    {40, 5339, 0x002C1FF9, 2, kF, 0},  // 14 mono / trackmono
    {40, 5340, 0x002B7B10, 2, kF, 0},  // 15 live / tracklive
    {120, 5008, 0x06303755, 2, kT, kP},  // 16 tracktitle
    {40, 5341, 0x45B0BCC6, 2, kF, 0},  // 17 instrumental / trackinstrumental
    {120, 5009, 0x05A39303, 2, kL, 0},  // 18 lyrics text
    {80, 6618, 0x002FDCEF, 3, kN, kR},  // 19 tracktime
    {120, 5343, 0xB931EE0D, 2, kT, 0},  // 20 engineer / trackengineer
    {120, 5344, 0x26419F64, 2, kT, 0},  // 21 producer / trackproducer
    {120, 5345, 0xF2645351, 2, kT, 0},  // 22 conductor / trackconductor
    {120, 5346, 0xFFEF52CD, 2, kT, 0},  // 23 soloist / tracksoloist
    {120, 5347, 0xE67A628B, 2, kT, 0},  // 24 orchestra / trackorchestra
    {120, 5743, 0x81E935E5, 2, kN, kR},  // 25 recordingdate / trackrecordingdate
    {40, 5350, 0xC9464F42, 1, kF, 0},  // 26 single
    {40, 5351, 0x334E5E7F, 1, kF, 0},  // 27 compilation
    {40, 5352, 0xD0B5993E, 1, kF, 0},  // 28 soundtrack
    {120, 5015, 0x3C26E848, 3, kT, 0},  // 29 composer / trackcomposer
    {120, 7011, 0xE41102F0, 3, kT, 0},  // 30 composersort
    {40, 5679, 0xC485DAE7, 1, kN, kR},  // 31 dateadded
    {40, 6983, 0x24E38E77, 1, kN, kR},  // 32 lastplayed
    {40, 6984, 0x55B66067, 1, kN, kR},  // 33 totalplayed
    {40, 5353, 0x1FCD819B, 1, kF, 0},  // 34 private
    {40, 5354, 0x002EA2CA, 1, kF, 0},  // 35 rare
    {40, 5355, 0xE38A5C4C, 1, kF, 0},  // 36 bootleg
    {40, 5356, 0x05D8B23D, 1, kF, 0},  // 37 incollection
    {40, 5357, 0x9113AB3D, 2, kF, 0},  // 38 interview / trackinterview
    {40, 6358, 0xC56DF72C, 2, kF, 0},  // 39 quadro / trackquadro
    {40, 6996, 0xDEB64CC6, 2, kF, 0},  // 40 hybridquadro / trackhybridquadro
    {40, 6997, 0xCBD645B2, 2, kF, 0},  // 41 hires / trackhires
    {40, 6998, 0x6A4F00A5, 2, kF, 0},  // 42 hybridhires / trackhybridhires
    {80, -1, 0x3ECBFC6C, 2, kT, 0},  // 43 custom1 / trackcustom1
    {80, -2, 0x3ECBFC6D, 2, kT, 0},  // 44 custom2 / trackcustom2
    {80, -3, 0x3ECBFC6E, 2, kT, 0},  // 45 custom3 / trackcustom3
    {80, -4, 0x3ECBFC6F, 2, kT, 0},  // 46 custom4 / trackcustom4
    {40, 5420, 0xEF1AD35F, 1, kT, kP},  // 47 shelfid
    {40, 5421, 0x05E7F753, 1, kN, kR},  // 48 price
    {40, 6927, 0xE1DDE8A3, 1, kN, kR},  // 49 origprice
    {120, 6604, 0x34A9E5F2, 2, kT, 0},  // 50 source file name
    {120, 5624, 0x2C22CF9E, 1, kT, kP},  // 51 path
    {80, 5663, 0x2FE341BB, 2, kN, 0},  // 52 tracksize
    {80, 6368, 0x5FAADA15, 1, kT, kP},  // 53 upc
    {40, 6526, 0xD21EE055, 1, kT, 0},  // 54 country
    {40, 6544, 0xD18EE3B8, 1, kT, 0},  // 55 company
    {40, 6546, 0x88E347E0, 1, kT, 0},  // 56 reissuelabel
    {40, 6811, 0xE519C83E, 1, kN, kR},  // 57 reissuedate
    {40, 6603, 0xE9EF765C, 1, kT, 0},  // 58 distributor
    {40, 6812, 0x02F67850, 1, kF, 0},  // 59 promo
    {240, 6813, 0xB8EBBE78, 3, kT, 0},  // 60 keywords / trackkeywords
    {40, 6928, 0x061F750D, 1, kT, 0},  // 61 store
    {40, 6929, 0x7216F2F9, 1, kT, 0},  // 62 location
    {40, 6930, 0x14197ED0, 1, kT, 0},  // 63 status
    {40, 6931, 0x5BB32092, 1, kT, 0},  // 64 borrower
    {80, -5, 0x28555D81, 2, kT, 0},  // 65 custom5 / trackcustom5
    {80, -6, 0x5E5060EB, 2, kT, 0},  // 66 custom6 / trackcustom6
    {80, -7, 0x33EA1B18, 2, kT, 0},  // 67 custom7 / trackcustom7
    {80, -8, 0x32EEB628, 2, kT, 0},  // 68 custom8 / trackcustom8
    {80, -9, 0x2859BF81, 2, kT, 0},  // 69 custom9 / trackcustom9
    {80, -10, 0x5E50649E, 2, kT, 0},  // 70 custom10 / trackcustom10
    {40, -11, 0xF7690C29, 3, kF, 0},  // 71 checkbox1 / trackcheckbox1
    {40, -12, 0xF76922A1, 3, kF, 0},  // 72 checkbox2 / trackcheckbox2
    {40, -13, 0x76342F5F, 3, kF, 0},  // 73 checkbox3 / trackcheckbox3
    {40, -14, 0xE485A8A3, 3, kF, 0},  // 74 checkbox4 / trackcheckbox4
    {40, -15, 0xE4858F31, 3, kF, 0},  // 75 checkbox5 / trackcheckbox5
    {40, -16, 0xF7691C9B, 3, kF, 0},  // 76 checkbox6 / trackcheckbox6
    {40, -17, 0x762082C8, 3, kF, 0},  // 77 checkbox7 / trackcheckbox7
    {40, -18, 0x75251DD8, 3, kF, 0},  // 78 checkbox8 / trackcheckbox8
    {40, -19, 0xE489F131, 3, kF, 0},  // 79 checkbox9 / trackcheckbox9
    {40, -20, 0xF769204E, 3, kF, 0},  // 80 checkbox10 / trackcheckbox10
    {85, 6079, 0xC663B5A5, 3, kN, 0},  // 81 rating / trackrating
    {40, -21, 0x92F39D68, 2, kT, 0},  // 82 memo1 / trackmemo1
    {40, -22, 0xF1674ACB, 2, kT, 0},  // 83 memo2 / trackmemo2
    {40, -23, 0x1E50A8D0, 2, kT, 0},  // 84 memo3 / trackmemo3
    {40, -24, 0xF1674B0F, 2, kT, 0},  // 85 memo4 / trackmemo4
    {40, -25, 0x92F39D5C, 2, kT, 0},  // 86 memo5 / trackmemo5
    {40, -26, 0x7DC20618, 3, kN, 0},  // 87 date1 / trackdate1
    {40, -27, 0x7DC205E9, 3, kN, 0},  // 88 date2 / trackdate2
    {40, -28, 0x3602C7F0, 3, kN, 0},  // 89 date3 / trackdate3
    {40, -29, 0xFD481803, 3, kN, 0},  // 90 date4 / trackdate4
    {40, -30, 0xFE349509, 3, kN, 0},  // 91 date5 / trackdate5
    {40, 6932, 0xCCA3AF12, 1, kN, kR},  // 92 checkindate
    {40, 6933, 0xEDBD6513, 1, kN, kR},  // 93 checkoutdate
    {40, 6189, 0x7EFE5974, 1, kN, kR},  // 94 moddate
    {120, 6614, 0x1451944B, 2, kT, 0},  // 95 source / tracksource
    {120, 6615, 0xEAF021A0, 2, kT, 0},  // 96 generation / trackgeneration
    {120, 6941, 0x11217F83, 2, kT, 0},  // 97 quality / trackquality
    {120, 6942, 0x002FF78A, 2, kT, 0},  // 98 tour / tracktour
    {120, 6943, 0x0C55F021, 2, kT, 0},  // 99 recordingcity / trackrecordingcity
    {120, 6944, 0xC9518137, 2, kT, 0},  // 100 recordingcountry / trackrecordingcountry
    {120, 6945, 0x6172051F, 2, kT, 0},  // 101 venue / trackvenue
    {120, 6946, 0x89C62DD4, 2, kT, 0},  // 102 studio / trackstudio
    {40, 6948, 0xCE01C40B, 2, kN, 0},  // 103 bpm / trackbpm
    {40, 6949, 0xE9CF9E64, 2, kT, 0},  // 104 spars / trackspars
    {40, 6990, 0x65BE1BEE, 1, kT, 0},  // 105 packaging
    {40, 6991, 0xA60A6830, 1, kT, 0},  // 106 condition
    {40, 6994, 0x017D9FA0, 1, kN, 0},  // 107 bookletpages
    {40, 6290, 0xD97E75DF, 1, kN, 0},  // 108 quantity
    {120, 5202, 0xF07AD9C0, 1, kT, 0},  // 109 medialabel
    {40, 5239, 0x18016A4C, 2, kF, 0},  // 110 remastered / trackremastered
    {240, 5240, 0x924D8A0D, 3, kL, 0},  // 111 reviewsource / trackreviewsource
    {120, 5241, 0x8A41C72B, 2, kT, 0},  // 112 ensemble / trackensemble
    {120, 5242, 0xA18F6534, 2, kT, 0},  // 113 chorus / trackchorus
    {40, 5309, 0x5CB5A09F, 1, kN, kR},  // 114 playcount
    {80, 5623, 0x00000101, 3, kN, 0},  // 115 bitrate summary
    {80, 5702, 0x00000102, 1, kN, 0},  // 116 cover picture size
    {80, 7037, 0x00000103, 2, kN, 0},  // 117 track position
}};

}  // namespace

std::span<const ListColumnDef, kListColumnCount> ListColumnTable() { return kColumns; }

int ListColumnIndexOfCode(std::uint32_t code) {
  for (int i = 0; i < kListColumnCount; ++i)
    if (kColumns[static_cast<std::size_t>(i)].code == code) return i;
  return -1;
}

std::int32_t ListColumnLabelOfCode(std::uint32_t code) {
  const int column = ListColumnIndexOfCode(code);
  return column < 0 ? 0 : kColumns[static_cast<std::size_t>(column)].labelId;
}

int BitrateColumnValue(const CFieldReader& record, int trackIndex) {
  int kbps = 0;
  switch (SummarizeBitrate(record, trackIndex, &kbps)) {
    case kBitrateMixed: return 1;
    case kBitrateConstant: return 2 * kbps;
    case kBitrateVariable: return 2 * kbps + 1;
    default: return 0;
  }
}

plat::BOOL VariantToFieldText(std::uint32_t code, const plat::VARIANT& value, std::string* text) {
  switch (value.vt) {
    case plat::VT_EMPTY:
      *text = code == kFieldRating ? "0" : "";
      return plat::FALSE;
    case plat::VT_I4: {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value.lVal));
      *text = digits;
      return plat::TRUE;
    }
    case plat::VT_BSTR:
      *text = plat::BstrToUtf8(value.bstrVal);
      return plat::TRUE;
    default:
      *text = "?";
      return plat::TRUE;
  }
}

}  // namespace tarvik
