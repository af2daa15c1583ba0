#pragma once

// A binary packet laid out byte by byte as the data-access framework writes it: its text
// properties are zero-terminated and the NUL is counted in their length ("Text\0", 5 bytes).
// Fields: ID_GOOD (int32), NAME_GOOD (8-bit string, WIDTH 40), ADD_INFORMATION (memo, SUBTYPE
// "Text"), SPECIF (BLOB, SUBTYPE "Binary"); dataset property LCID 1049; two records.

#include <QByteArray>

namespace testutil {

inline QByteArray frameworkMemoPacket()
{
    return QByteArray::fromHex(
        // header: signature, version 1, 24, 4 fields, 2 records, 3, records at offset 162
        "9619e0bd 01000000 18000000 0400 02000000 03000000 a200"
        // ID_GOOD: size 4, type 1 (int), attributes 0, no properties
        "07 49445f474f4f44 0400 0100 0000 0000"
        // NAME_GOOD: size 1, type 0x49 (varying string), 1 property: WIDTH, uint16, 40
        "09 4e414d455f474f4f44 0100 4900 0000 0100"
        "05 5749445448 0200 0200 2800"
        // ADD_INFORMATION: size 4, type 0x4B (varying bytes), 1 property: SUBTYPE, length 5, "Text\0"
        "0f 4144445f494e464f524d4154494f4e 0400 4b00 0000 0100"
        "07 53554254595045 0100 4900 05 5465787400"
        // SPECIF: size 4, type 0x4B, 1 property: SUBTYPE, length 7, "Binary\0"
        "06 535045434946 0400 4b00 0000 0100"
        "07 53554254595045 0100 4900 07 42696e61727900"
        // one dataset property: LCID, int32, 1049
        "0100 04 4c434944 0400 0100 19040000"
        // record 1: status 0, bitmap 0x40 (SPECIF null); 700010; "Лист";
        // memo of 26 bytes "Резка в размер\r\nпо чертежу" in Windows-1251
        "00 40 6aae0a00 04 cbe8f1f2 1a000000"
        "d0e5e7eae020e220f0e0e7ece5f00d0aefee20f7e5f0f2e5e6f3"
        // record 2: status 0, bitmap 0x10 (ADD_INFORMATION null); 700011; "Труба"; SPECIF 01 02 03
        "00 10 6bae0a00 05 d2f0f3e1e0 03000000 010203");
}

} // namespace testutil
