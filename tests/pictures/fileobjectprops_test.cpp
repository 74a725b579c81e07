// File objects: the typed store, the kind tables, pictures described by
// the probe chain, and Windows programs built here byte by byte (headers,
// resource tree, version blocks, icons), damaged ones included.
#include "dibtest.h"
#include "pictest.h"

#include "pictures/fileobjectprops.h"
#include "pictures/winexeprops.h"

#include <gtest/gtest.h>

#include <map>

using namespace dibtest;
using namespace pictest;

// A setter checks the id against its type in a fixed table before it stores anything, so a wrong
// type or an id outside the table returns false. The checks run in order on one object; later
// lines rely on what earlier ones stored.
TEST(FileObjectProps, StoreAndKinds)
{
    cSimpleImageProps p(nullptr);
    EXPECT_EQ(p.GetFileKind(), (u32)kFileKindPict);
    EXPECT_FALSE(p.SetInt(6, 1)) << "id 6 is a string";
    EXPECT_FALSE(p.SetInt(22, 1));
    EXPECT_FALSE(p.SetInt(-1, 1));
    EXPECT_FALSE(p.SetImage(3, nullptr));
    // A null string is stored as a property that is present without text, so HasProperty and
    // GetString disagree for id 7. A null image, just above, is refused instead.
    EXPECT_TRUE(p.SetString(7, nullptr));
    EXPECT_TRUE(p.HasProperty(7));
    EXPECT_EQ(p.GetString(7), nullptr);
    EXPECT_TRUE(p.SetString(8, "Maker"));
    // The length form copies the given count of characters and ends the text itself: 6 of "Makers
    // of things" leaves "Makers". It also replaces the earlier "Maker", so a second set on the
    // same id overwrites.
    EXPECT_TRUE(p.SetString(8, "Makers of things", 6));
    EXPECT_STREQ(p.GetString(8), "Makers");
    EXPECT_TRUE(p.SetString(9, ""));
    EXPECT_STREQ(p.GetString(9), "");
    EXPECT_FALSE(p.HasProperty(-1));
    EXPECT_FALSE(p.HasProperty(22));
    EXPECT_EQ(cFileObjectProps::GetPropertyType(22), (u32)kFileValueNone);
    EXPECT_EQ(cFileObjectProps::GetPropertyType(13), (u32)kFileValueTimestamp);
    // The six parts all differ, so a field stored in the wrong place would show; the fifth, 5, is
    // the minute.
    sDateTime t = {2001, 2, 3, 4, 5, 6};
    EXPECT_TRUE(p.SetTimestamp(13, &t));
    EXPECT_TRUE(p.HasProperty(13));
    EXPECT_EQ(p.GetTimestamp(13)->minute, 5);
    EXPECT_EQ(p.GetInt(13), nullptr) << "getters look in their own map only";
    EXPECT_TRUE(p.SetDouble(17, 2.5));
    EXPECT_EQ(*p.GetDouble(17), 2.5);
    EXPECT_TRUE(p.SetInt(0, 7));
    EXPECT_TRUE(p.SetInt(0, 8));
    EXPECT_EQ(*p.GetInt(0), 8);

    cPictDummy pic;
    // SetImage takes over the pixel buffer of its argument rather than copying it. The source
    // picture is left without pixels, so it must not be drawn or read afterwards.
    ASSERT_TRUE(pic.AllocPixels32Filled(3, 2, 0xFF112233u));
    EXPECT_TRUE(p.SetImage(3, &pic));
    EXPECT_EQ(pic.GetPixels32Ptr(), nullptr) << "the pixels moved";
    ASSERT_NE(p.GetImage(3), nullptr);
    EXPECT_EQ(p.GetImage(3)->GetWidth(), 3);
    p.SetThumbnailSize(5, 5);
    p.Clear();
    EXPECT_EQ(p.GetImage(3), nullptr);
    EXPECT_FALSE(p.HasProperty(0));

    // The tables have gaps independently of each other: kind 31 has a MIME type but no extension,
    // so callers must test each result for null. Kind 33 has no MIME type and falls back to the
    // class for other files.
    EXPECT_EQ(cFileObjectProps::KindExtension(31), nullptr);
    EXPECT_STREQ(cFileObjectProps::KindMimeType(31), "video/mp4");
    EXPECT_STREQ(cFileObjectProps::KindDescription(5), "Windows Icon Image");
    EXPECT_STREQ(cFileObjectProps::KindExtension(30), "x3f");
    EXPECT_EQ(cFileObjectProps::KindMimeType(33), nullptr);
    EXPECT_EQ(cFileObjectProps::KindClass(0), (u32)kFileClassOther);
    EXPECT_EQ(cFileObjectProps::KindClass(14), (u32)kFileClassPicture);
    EXPECT_EQ(cFileObjectProps::KindClass(32), (u32)kFileClassVideo);
    EXPECT_EQ(cFileObjectProps::KindClass(33), (u32)kFileClassOther);
    // Several formats may share one kind: the bare DIB and XPM both end up as the generic picture.
    EXPECT_EQ(FileKindOfFormat(kPictFormatDIB), (u32)kFileKindPict);
    EXPECT_EQ(FileKindOfFormat(kPictFormatXPM), (u32)kFileKindPict);
    EXPECT_EQ(FileKindOfFormat(kPictFormatDICOMLegacy), (u32)kFileKindDicom);
    EXPECT_EQ(FileKindOfFormat(kPictFormatJ2K), (u32)kFileKindJpf);
}

// A picture: its size, a thumbnail within the bounds only with the flag
// (or a preview in the file), none for a bound of 0, the full picture for
// the default bounds; a bare DIB is a generic picture.
TEST(FileObjectProps, Pictures)
{
    // The 40 x 20 picture is fitted into 16 x 16 with its proportions kept: the width sets the
    // factor 16 / 40, so the height becomes 20 * 16 / 40 = 8.
    std::string png = EncodePng(RandomImage(40, 20, 8, 2, 0, 3));
    BytesTarget s(png);
    cFileObjectProps* p = CreateFileObjectProps(&s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFileKind(), (u32)kFileKindPng);
    EXPECT_STREQ(p->GetExtension(), "png");
    p->SetThumbnailSize(16, 16);
    // The probe has already read from the stream, so it is set back to the start before Load; the
    // same holds before each further Load here.
    s.Seek(0);
    ASSERT_TRUE(p->Load(&s, 0, true));
    EXPECT_EQ(*p->GetInt(0), 40);
    EXPECT_EQ(*p->GetInt(1), 20);
    EXPECT_FALSE(p->HasProperty(2));
    ASSERT_NE(p->GetImage(3), nullptr);
    EXPECT_EQ(p->GetImage(3)->GetWidth(), 16);
    EXPECT_EQ(p->GetImage(3)->GetHeight(), 8);
    p->Clear();
    s.Seek(0);
    ASSERT_TRUE(p->Load(&s, 0, false));
    EXPECT_FALSE(p->HasProperty(3));
    p->Clear();
    p->SetThumbnailSize(0, 16);
    s.Seek(0);
    ASSERT_TRUE(p->Load(&s, 0, true));
    EXPECT_FALSE(p->HasProperty(3));
    // Clear also puts the thumbnail bounds back to their defaults. Without that, the 0 x 16 set
    // above would still suppress the image, and the width of 40 could not appear.
    p->Clear();
    s.Seek(0);
    ASSERT_TRUE(p->Load(&s, 0, true));
    EXPECT_EQ(p->GetImage(3)->GetWidth(), 40) << "unbounded: the whole picture";
    delete p;

    Header hd;
    hd.width = 3;
    hd.height = 2;
    // The info header comes first, with no file header before it, so the probe has to recognise
    // the header itself; 24 zero bytes serve as the pixels.
    BytesTarget d(InfoHeader(hd) + std::string(24, '\0'));
    p = CreateFileObjectProps(&d);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFileKind(), (u32)kFileKindPict);
    EXPECT_EQ(p->GetKindClass(), (u32)kFileClassPicture);
    delete p;

    // Bytes that no probe accepts give null rather than an object of unknown kind, and so does a
    // null stream.
    BytesTarget junk(std::string(300, 'j'));
    EXPECT_EQ(CreateFileObjectProps(&junk), nullptr);
    EXPECT_EQ(CreateFileObjectProps(nullptr), nullptr);
}

namespace {

// A little-endian UTF-16 text without terminator.
std::string Utf16(const std::string& s)
{
    std::string out;
    // Each byte becomes one unit with a zero high byte: "K" gives 4B 00. That is right for the
    // plain ASCII keys and texts used here; UTF-8 sequences would not be converted.
    for (unsigned char c : s) {
        out += (char)c;
        out += '\0';
    }
    return out;
}

// Padding counts from the start of the string, so the result is aligned in the file only if the
// string itself lands on a multiple of 4. Block keeps this up by returning padded blocks and
// padding before it appends children.
void Pad4(std::string& s)
{
    while (s.size() % 4)
        s += '\0';
}

// One version block: header, key, padding, value (a text of UTF-16 units
// with its terminator, or data) or children.
std::string Block(const std::string& key, const std::string& text, bool isText = true,
                  const std::string& children = std::string(), u32 valueLength = 0)
{
    // The key carries a two-byte terminator. The six header bytes stay zero until the total is
    // known: 2 for the length, 2 for the value length, 2 for the type. Block("K", "v") has 6 + 4 =
    // 10 bytes, padded to 12, then 4 for the value: length 16.
    std::string body = Utf16(key) + std::string(2, '\0');
    std::string head(6, '\0');
    std::string b = head + body;
    Pad4(b);
    // A container, or a data block without data, keeps the value length passed in, normally 0. An
    // empty text does not come here: it takes the next branch and still gets its terminator.
    if (!children.empty() || (!isText && text.empty())) {
        b += children;
    } else if (isText) {
        b += Utf16(text) + std::string(2, '\0');
        // Text is counted in UTF-16 units with the terminator, not in bytes: "Tool" gives 5
        // although it fills 10 bytes. Data blocks below count bytes.
        valueLength = (u32)text.size() + 1;
    } else {
        b += text;
        valueLength = (u32)text.size();
    }
    std::string len;
    // The length is taken before the final padding, so a block of 18 bytes says 18 but occupies
    // 20. A reader has to round up to find the next sibling.
    Le16(len, (u32)b.size());
    b[0] = len[0];
    b[1] = len[1];
    b[2] = (char)(valueLength & 0xFF);
    b[3] = (char)(valueLength >> 8);
    b[4] = isText ? 1 : 0;
    Pad4(b);
    return b;
}

std::string StringTable(const std::map<std::string, std::string>& strings, const std::string& lang = "040904b0")
{
    std::string entries;
    // The map yields its keys sorted, so the entries land in the file in that order, whatever
    // order a test lists them in.
    for (const auto& kv : strings)
        entries += Block(kv.first, kv.second);
    return Block(lang, "", false, entries);
}

// The whole version resource: the root with its fixed information, then
// StringFileInfo with the tables and VarFileInfo.
std::string VersionResource(const std::vector<std::string>& tables, u32 signature = 0xFEEF04BD)
{
    // The fixed information is 4 bytes of signature and 48 zero bytes, 52 in all, which is the
    // value length written into the root below. Passing another signature makes a resource that
    // the reader must reject.
    std::string fixed;
    Le32(fixed, signature);
    fixed += std::string(48, '\0');
    std::string all;
    for (const auto& t : tables)
        all += t;
    std::string sfi = Block("StringFileInfo", "", false, all);
    // The four bytes are the little-endian words 0x0409 and 0x04B0, the same language and code
    // page as in the default table key "040904b0". The explicit size of 4 keeps the data from
    // depending on a terminator.
    std::string vfi = Block("VarFileInfo", "", false, Block("Translation", std::string("\x09\x04\xB0\x04", 4), false));
    // The root is assembled by hand because it has both a binary value and children, which Block
    // cannot write together. Its header and key take 6 + 30 + 2 = 38 bytes, padded to 40, and the
    // fixed part follows up to 92.
    std::string root = std::string(6, '\0') + Utf16("VS_VERSION_INFO") + std::string(2, '\0');
    Pad4(root);
    root += fixed;
    Pad4(root);
    root += sfi + vfi;
    std::string len;
    Le16(len, (u32)root.size());
    root[0] = len[0];
    root[1] = len[1];
    root[2] = 52;
    return root;
}

struct Resource {
    u32 type, name, lang;
    std::string data;
};

// A PE file with one ".rsrc" section holding the given resources in a
// three-level tree (data entries right behind the directories).
struct PeFile {
    // As seconds since 1970 this is 4 July 2020, 04:05:20 UTC, the date the link time test
    // expects.
    u32 timeDateStamp = 0x5F000000;
    u32 virtualAddress = 0x3000;
    u16 optionalSize = 0xE0;
    std::vector<Resource> resources;
    // When set, root entries lack the directory bit and point straight at a data entry, which the
    // walk must refuse at this level.
    bool rootDataEntry = false;
    std::string rawSection; // used instead of the tree when set

    // Offsets in the tree count from the start of the section, while data entries hold addresses
    // in the loaded image. All sizes are summed first, so every offset is known before anything is
    // written. One resource gives a root of 24 bytes, names at 24, languages at 48, the data entry
    // at 72 and data at 88.
    std::string Section() const
    {
        if (!rawSection.empty())
            return rawSection;
        // Ordered maps give ascending type and name ids, as the format wants. Languages stay in
        // the order they were pushed, which decides the order in which they are met.
        std::map<u32, std::map<u32, std::vector<size_t>>> tree;
        for (size_t i = 0; i < resources.size(); ++i)
            tree[resources[i].type][resources[i].name].push_back(i);
        // Layout: root, type dirs' name directories, language directories,
        // data entries, data.
        std::string dirs;
        // A directory head is 16 bytes: 12 zeros, then the count of named entries, 0 here, and the
        // count of numbered ones. Each entry after it takes 8 bytes.
        auto dirHead = [](u32 ids) {
            std::string d(12, '\0');
            Le16(d, 0);
            Le16(d, ids);
            return d;
        };
        size_t nameDirs = 0, langDirs = 0;
        for (auto& t : tree) {
            ++nameDirs;
            langDirs += t.second.size();
        }
        const u32 rootSize = 16 + 8 * (u32)tree.size();
        u32 at = rootSize;
        std::string root = dirHead((u32)tree.size()), names, langs, entries, data;
        u32 namesAt = rootSize;
        u32 namesSize = 0;
        for (auto& t : tree)
            namesSize += 16 + 8 * (u32)t.second.size();
        u32 langsAt = namesAt + namesSize, langsSize = 0;
        for (auto& t : tree)
            for (auto& n : t.second)
                langsSize += 16 + 8 * (u32)n.second.size();
        u32 entriesAt = langsAt + langsSize;
        u32 dataAt = entriesAt + 16 * (u32)resources.size();
        u32 nameCursor = namesAt, langCursor = langsAt, entryCursor = entriesAt, dataCursor = dataAt;
        for (auto& t : tree) {
            Le32(root, t.first);
            // The top bit marks the offset of a subdirectory; without it the entry names a data
            // entry. The cursor is used before it advances, so it points at the directory built in
            // this round.
            Le32(root, rootDataEntry ? entriesAt : (0x80000000u | nameCursor));
            std::string nd = dirHead((u32)t.second.size());
            nameCursor += 16 + 8 * (u32)t.second.size();
            for (auto& n : t.second) {
                Le32(nd, n.first);
                Le32(nd, 0x80000000u | langCursor);
                std::string ld = dirHead((u32)n.second.size());
                langCursor += 16 + 8 * (u32)n.second.size();
                for (size_t idx : n.second) {
                    Le32(ld, resources[idx].lang);
                    Le32(ld, entryCursor);
                    // The section's address is added because this field is relative to the image,
                    // not to the section: with one resource, 0x3000 + 88 = 0x3058. A reader has to
                    // subtract the section address to find the bytes.
                    Le32(entries, virtualAddress + dataCursor);
                    Le32(entries, (u32)resources[idx].data.size());
                    Le32(entries, 0);
                    Le32(entries, 0);
                    entryCursor += 16;
                    data += resources[idx].data;
                    dataCursor += (u32)resources[idx].data.size();
                    // Data starts on a multiple of 4. The size written above leaves these fill
                    // bytes out, and the cursor must advance with them or later entries would
                    // point too low.
                    while (dataCursor % 4) {
                        data += '\0';
                        ++dataCursor;
                    }
                }
                langs += ld;
            }
            names += nd;
        }
        (void)at;
        (void)nameDirs;
        (void)langDirs;
        // The parts must be joined in the order used for computing the offsets above.
        return root + names + langs + entries + data;
    }

    // Builds the DOS header, the signature at 0x80, the 20-byte COFF header, a zeroed optional
    // header, two section headers and the raw section. The optional header can stay zero because
    // the resources are found through the section table.
    std::string Bytes() const
    {
        std::string s(64, '\0');
        s[0] = 'M';
        s[1] = 'Z';
        // The field at offset 60 holds the position of the PE signature; the three bytes above it
        // are already zero.
        s[60] = (char)0x80;
        s.resize(0x80, '\0');
        s += std::string("PE\0\0", 4);
        std::string coff;
        Le16(coff, 0x8664);
        Le16(coff, 2);
        Le32(coff, timeDateStamp);
        Le32(coff, 0);
        Le32(coff, 0);
        Le16(coff, optionalSize);
        Le16(coff, 0x22);
        s += coff + std::string(optionalSize, '\0');
        std::string section = Section();
        // The headers end at 0x80 + 24 + 0xE0 + 2 * 40 = 0x1C8, so the raw data has room at 0x400.
        // An optional header above 0x318 bytes would push the table past this point, and the
        // resize below would cut it off.
        const u32 rawAt = 0x400;
        // A section header is 40 bytes: name, size in memory, address, raw size, raw position and
        // 16 unused bytes. Names are at most 8 characters here, the width of the field.
        auto sect = [&](const char* name, u32 va, u32 size, u32 ptr) {
            std::string h(8, '\0');
            memcpy(&h[0], name, strlen(name));
            Le32(h, size);
            Le32(h, va);
            Le32(h, size);
            Le32(h, ptr);
            h += std::string(16, '\0');
            return h;
        };
        // An empty section stands first, so the reader has to go on to the second header to find
        // the resources.
        s += sect(".text", 0x1000, 0, 0);
        s += sect(".rsrc", virtualAddress, (u32)section.size(), rawAt);
        s.resize(rawAt, '\0');
        return s + section;
    }
};

// Runs the same steps as a real caller: probe, set the bounds, rewind, load. The result of Load
// goes to ok so that a test can still inspect an object whose load failed. The caller deletes the
// object; the stream ends with this function.
cFileObjectProps* LoadPe(const std::string& bytes, u32 w, u32 h, bool* ok)
{
    BytesTarget s(bytes);
    cFileObjectProps* p = CreateFileObjectProps(&s);
    if (!p)
        return nullptr;
    p->SetThumbnailSize(w, h);
    s.Seek(0);
    *ok = p->Load(&s, 0, true);
    return p;
}

// Index 1 everywhere and a clear mask give one opaque colour, so any pixel of the result reads
// 0xFF3366CC, even after scaling.
std::string Icon(u32 n)
{
    std::vector<std::vector<u8>> idx(n, std::vector<u8>(n, 1)), mask(n, std::vector<u8>(n, 0));
    return IconBitmap(n, n, 8, {0x000000, 0x3366CC}, idx, mask);
}

} // namespace

// The version strings by their keys, the link time and the icon of a
// program made here.
TEST(WinExeProps, VersionStringsLinkTimeAndIcon)
{
    PeFile pe;
    // Type 16 is a version resource and type 3 an icon; the third number is the language.
    pe.resources.push_back({16, 1, 0x409,
                            VersionResource({StringTable({{"ProductName", "Tool"},
                                                          {"FileDescription", "A tool"},
                                                          {"CompanyName", "Makers"},
                                                          {"LegalCopyright", "(c) Makers"},
                                                          {"ProductVersion", "2.0   "},
                                                          {"FileVersion", "2.0.1"}})})});
    pe.resources.push_back({3, 1, 0x409, Icon(16)});
    pe.resources.push_back({3, 2, 0x409, Icon(32)});
    // Icon resources may hold a PNG instead of a bitmap, so both decoders are covered.
    pe.resources.push_back({3, 3, 0x409, EncodePng(RandomImage(48, 48, 8, 6, 0, 2))});
    bool ok = false;
    cFileObjectProps* p = LoadPe(pe.Bytes(), 16, 16, &ok);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(p->GetFileKind(), (u32)kFileKindExe);
    EXPECT_STREQ(p->GetString(6), "Tool");
    EXPECT_STREQ(p->GetString(7), "A tool");
    EXPECT_STREQ(p->GetString(8), "Makers");
    EXPECT_STREQ(p->GetString(9), "(c) Makers");
    EXPECT_STREQ(p->GetString(11), "2.0") << "trailing spaces dropped";
    const sDateTime* t = p->GetTimestamp(13);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->year, 2020);
    EXPECT_EQ(t->month, 7);
    EXPECT_EQ(t->day, 4);
    ASSERT_NE(p->GetImage(3), nullptr);
    EXPECT_EQ(p->GetImage(3)->GetWidth(), 16) << "32 / 2 is not below 16: the 16-pixel icon";
    EXPECT_EQ(p->GetImage(3)->GetPixels32Ptr()[0], 0xFF3366CCu);
    delete p;

    // Bounds 40 x 40 take the 48-pixel PNG (48 / 2 < 40) and shrink it.
    p = LoadPe(pe.Bytes(), 40, 40, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(p->GetImage(3), nullptr);
    EXPECT_EQ(p->GetImage(3)->GetWidth(), 40);
    delete p;
    // A bound of 0: no icon, the rest all the same.
    p = LoadPe(pe.Bytes(), 0, 16, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(p->HasProperty(3));
    EXPECT_TRUE(p->HasProperty(6));
    delete p;

    // Icons of 32, 48, 64 and 256 with bounds 48: 64 decoded into 48 x 48.
    PeFile four;
    // With the top bit cleared this becomes 0 seconds, which is still stored as 1970. The program
    // further down with a plain 0 stores nothing, so the test for 0 looks at the uncleared value.
    four.timeDateStamp = 0x80000000u;
    // Half of 64 is 32, below 48, while half of 256 is 128, so the 64-pixel icon is the largest
    // that qualifies.
    for (u32 n : {32u, 48u, 64u})
        four.resources.push_back({3, n, 0, Icon(n)});
    four.resources.push_back({3, 256, 0, EncodePng(RandomImage(256, 256, 8, 2, 0, 1))});
    p = LoadPe(four.Bytes(), 48, 48, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(p->GetImage(3), nullptr);
    EXPECT_EQ(p->GetImage(3)->GetWidth(), 48);
    // This is row 24, column 24 of the 48 x 48 result. The PNG holds random pixels, so the plain
    // colour shows which source was decoded.
    EXPECT_EQ(p->GetImage(3)->GetPixels32Ptr()[48 * 24 + 24], 0xFF3366CCu) << "the 64-pixel bitmap, not the PNG";
    ASSERT_NE(p->GetTimestamp(13), nullptr);
    EXPECT_EQ(p->GetTimestamp(13)->year, 1970) << "the top bit of the link time is cleared";
    EXPECT_FALSE(p->HasProperty(6));
    delete p;
    // Only a 256-pixel icon with bounds 16: shrunk to 16 x 16.
    PeFile big;
    big.timeDateStamp = 0;
    // Half of 256 is not below 16, yet the icon is used because there is no smaller one to prefer.
    big.resources.push_back({3, 1, 0, EncodePng(RandomImage(256, 256, 8, 2, 0, 1))});
    p = LoadPe(big.Bytes(), 16, 16, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(p->GetImage(3)->GetWidth(), 16);
    EXPECT_FALSE(p->HasProperty(13)) << "a link time of 0 sets nothing";
    delete p;
}

// The key rules: description as product name, file version as version,
// later tables win, a damaged first language gives way to the second,
// keys match by case, an empty text, a block ending after its key.
TEST(WinExeProps, VersionKeyRules)
{
    // Each version resource gets its own language under the same name, numbered from 1, so they
    // are met in the order given. Only properties that are set enter the map, which lets a
    // comparison also prove that the others are absent.
    auto strings = [](const std::vector<std::string>& resources) {
        PeFile pe;
        u32 lang = 1;
        for (const auto& r : resources)
            pe.resources.push_back({16, 1, lang++, r});
        bool ok = false;
        // Bounds of 0 skip the icon, so only the version strings matter.
        cFileObjectProps* p = LoadPe(pe.Bytes(), 0, 0, &ok);
        EXPECT_TRUE(ok);
        std::map<int, std::string> out;
        for (int id : {6, 7, 8, 9, 11})
            if (p->HasProperty(id))
                out[id] = p->GetString(id) ? p->GetString(id) : "<null>";
        delete p;
        return out;
    };
    typedef std::map<int, std::string> M;
    // With no product name, the description moves to id 6 and id 7 stays unset; it is not stored
    // twice. The file version likewise fills id 11 in place of a missing product version.
    EXPECT_EQ(strings({VersionResource({StringTable({{"FileDescription", "Desc"}, {"FileVersion", "1.0"}})})}),
              M({{6, "Desc"}, {11, "1.0"}}));
    // Both tables belong to one resource and feed the same map, so the second value replaces the
    // first.
    EXPECT_EQ(strings({VersionResource({StringTable({{"CompanyName", "First"}}, "040904b0"),
                                        StringTable({{"CompanyName", "Second"}}, "040704b0")})}),
              M({{8, "Second"}}));
    EXPECT_EQ(strings({VersionResource({StringTable({{"CompanyName", "Bad"}})}, 0x12345678),
                       VersionResource({StringTable({{"CompanyName", "Good"}})})}),
              M({{8, "Good"}}));
    // The lower-case key is ignored, while the empty company name still counts as set.
    EXPECT_EQ(strings({VersionResource({StringTable({{"productname", "lower"}, {"CompanyName", ""}})})}), M({{8, ""}}));
    EXPECT_EQ(strings({VersionResource({StringTable({{"CompanyName", "   "}})})}), M({{8, " "}}))
        << "a text of spaces keeps its first unit";
    // A block whose length ends right after its key fails its resource;
    // the next language is read.
    std::string keyOnly = std::string("\x1C\x00\x00\x00\x01\x00", 6) + Utf16("CompanyName") + std::string(2, '\0');
    // Header and key take 6 + 22 = 28 = 0x1C bytes, so this cuts off the key's terminator and the
    // block ends exactly where its length says. The reader must not look for a value beyond that.
    keyOnly.resize(0x1C, '\0');
    std::string broken = VersionResource({Block("040904b0", "", false, keyOnly)});
    EXPECT_EQ(strings({broken, VersionResource({StringTable({{"CompanyName", "Next"}})})}), M({{8, "Next"}}));
}

// ParseVersionBlocks on its own: blocks of 4 or 5 bytes and nesting deeper
// than 16 levels fail; 16 levels pass.
TEST(WinExeProps, VersionWalkLimits)
{
    tWinVersionMap map;
    // A length of 4 cannot even cover the six-byte header. The explicit size is needed because the
    // literal contains zero bytes, at which a plain conversion would stop.
    std::string four("\x04\x00\x00\x00\x00\x00\x00\x00", 8);
    EXPECT_FALSE(cWinExeProps::ParseVersionBlocks((const u8*)four.data(), (u32)four.size(), &map));
    // The text block sits inside as many containers as depth says, so the two cases below differ
    // by a single level on either side of the limit.
    auto nest = [](int depth) {
        std::string b = Block("K", "v");
        for (int i = 0; i < depth; ++i)
            b = Block("N", "", false, b);
        return b;
    };
    std::string ok16 = nest(16), deep = nest(17);
    EXPECT_TRUE(cWinExeProps::ParseVersionBlocks((const u8*)ok16.data(), (u32)ok16.size(), &map));
    EXPECT_NE(map.Find(cPackedKey("K")), nullptr);
    tWinVersionMap other;
    EXPECT_FALSE(cWinExeProps::ParseVersionBlocks((const u8*)deep.data(), (u32)deep.size(), &other));
    std::string big = Block("K", "v");
    // The true length is 16; changing its low byte makes it 255, far past the 16 bytes present.
    big[0] = (char)0xFF; // longer than the data
    EXPECT_FALSE(cWinExeProps::ParseVersionBlocks((const u8*)big.data(), (u32)big.size(), &other));
}

// Files that are no program or whose resource tree is broken.
TEST(WinExeProps, RefusedFiles)
{
    PeFile pe;
    pe.resources.push_back({3, 1, 0, Icon(16)});
    const std::string good = pe.Bytes();
    bool ok = false;

    std::string lfanew60 = good;
    // The signature would now have to stand inside the 64-byte DOS header, where there is none.
    lfanew60[60] = 60;
    BytesTarget a(lfanew60);
    EXPECT_FALSE(cWinExeProps::IsWinExe(&a));

    std::string noData = good;
    // The second section header starts after the signature, COFF header, optional header and first
    // section header: 0x80 + 24 + 0xE0 + 40 = 0x1A0. Its raw size is 16 bytes further on.
    const size_t rsrcHeader = 0x80 + 24 + 0xE0 + 40;
    noData.replace(rsrcHeader + 16, 4, std::string(4, '\0'));
    BytesTarget b(noData);
    EXPECT_FALSE(cWinExeProps::IsWinExe(&b)) << "a resource section without raw data";

    // A section table that the optional header's size places past the end.
    std::string wrap = good;
    // These two bytes are the optional header's size. At 65535 the section table would start at
    // 0x80 + 24 + 65535 = 65687, beyond the end of this small file.
    wrap[0x80 + 4 + 16] = (char)0xFF;
    wrap[0x80 + 4 + 17] = (char)0xFF;
    BytesTarget c(wrap);
    EXPECT_FALSE(cWinExeProps::IsWinExe(&c));

    PeFile dataRoot = pe;
    dataRoot.rootDataEntry = true;
    cFileObjectProps* p = LoadPe(dataRoot.Bytes(), 16, 16, &ok);
    // The probe accepts this file because its headers are in order; the tree is first walked by
    // Load, which fails and leaves its reason in the object.
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ok) << "a root entry that is not a directory";
    EXPECT_EQ(static_cast<cWinExeProps*>(p)->GetRefusal().code, kPeResourceNotDirectory);
    delete p;

    // A resource section with neither icons nor versions: only the link
    // time.
    PeFile other;
    other.resources.push_back({5, 1, 0, "dialog"});
    p = LoadPe(other.Bytes(), 16, 16, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(p->HasProperty(13));
    EXPECT_FALSE(p->HasProperty(3));
    EXPECT_FALSE(p->HasProperty(6));
    delete p;

    // A name directory whose 60000 entries all name one language directory
    // of 60000 entries: refused by the walk's limits, quickly.
    PeFile shared;
    std::string sec;
    auto dir = [](u32 ids) {
        std::string d(12, '\0');
        Le16(d, 0);
        Le16(d, ids);
        return d;
    };
    // This fits the 16-bit entry count, yet following each path would visit 60000 * 60000 = 3.6
    // billion data entries from a section of 960072 bytes.
    const u32 n = 60000;
    sec = dir(1);
    Le32(sec, 3);
    // The root is 16 + 8 = 24 bytes, so the name directory starts at 24 and the language directory
    // at 24 + 16 + 480000 = 480040.
    Le32(sec, 0x80000000u | 24);
    sec += dir(n);
    const u32 langAt = 24 + 16 + 8 * n;
    for (u32 i = 0; i < n; ++i) {
        Le32(sec, i);
        Le32(sec, 0x80000000u | langAt);
    }
    sec += dir(n);
    const u32 entryAt = langAt + 16 + 8 * n;
    for (u32 i = 0; i < n; ++i) {
        Le32(sec, i);
        Le32(sec, entryAt);
    }
    sec += std::string(16, '\0');
    shared.rawSection = sec;
    p = LoadPe(shared.Bytes(), 16, 16, &ok);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<cWinExeProps*>(p)->GetRefusal().code, kPeTooManyResources);
    delete p;

    // Every cut of a good program: no crash, and false or a partial result.
    for (size_t len = 0; len < good.size(); len += 7) {
        BytesTarget s(good.substr(0, len));
        cWinExeProps w;
        w.SetThumbnailSize(16, 16);
        w.Load(&s, 0, true);
    }
}
