// kvtool doc: help documents from the shell.
//   doc compile INDEX OUT.vrkhdocf
//       compiles the document an index file names; prints nothing on
//       success, else the error as FILE:LINE:COLUMN: MESSAGE (exit 1).
//   doc dump FILE
//       per language the box tree, one box a line indented by depth, then
//       the font, link and picture tables.
//   doc layout FILE LANG WIDTH
//       lays the document of a language (code or id) out at WIDTH on a
//       memory canvas with the interface fonts and prints each box's
//       rectangle (x y width height) and the link zones.
#include "command.h"
#include "doc.h"
#include "json.h"

#include "base/memiotarget.h"
#include "documents/doccompiler.h"
#include "documents/sidocloader.h"
#include "gui/canvas/memcanvas.h"
#include "gui/lang/langpack.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Compiles, dumps and lays out help documents, with RunDoc choosing the handler by the first
// argument. Dump walks a loaded document's box tree, and sTables turns the pointers found in boxes
// back into table keys. Layout swaps each box below the root for a cPlacedBox, measures the tree,
// draws it on a canvas of the measured height, and prints the rectangles the proxies noted and the
// zones cZoneList collected. ParseDocLanguage tries the codes of ids 0 to 12 first and then a
// decimal id, so higher ids can be given only as numbers.
bool ParseDocLanguage(const std::string& s, i32& out)
{
    for (u32 id = 0; id < 13; ++id)
        if (s == GetLangCode3(id)) {
            out = (i32)id;
            return true;
        }
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    // A number too large for long comes back as LONG_MAX and fails the range test like 255 does.
    // out is written only on success.
    if (s.empty() || *end || v < 0 || v > 254)
        return false;
    out = (i32)v;
    return true;
}

namespace {

std::string Hex32(u32 v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// none is the value that means "not set" for the field being printed, such as kSiDocNoFont for a
// font index.
std::string Num(u32 v, u32 none)
{
    return v == none ? "none" : std::to_string(v);
}

// Indexes of what boxes point to.
struct sTables {
    // Keyed by the address of the picture inside the loader's table, because a box holds a pointer
    // and not the key. The loader must outlive this index and its tables must stay unchanged.
    std::map<const cPicture*, int> pictures;
    // Compared by pointer, not by text: a reference finds its key only if it points at the very
    // string the link table holds.
    std::map<const char*, int> links;

    explicit sTables(cSiDocLoader& loader)
    {
        for (auto* n = loader.pictureTable.First(); n; n = cSiDocLoader::tPictureTable::Next(n))
            pictures[&n->value] = n->key;
        for (auto* n = loader.linkTable.First(); n; n = cSiDocLoader::tLinkTable::Next(n))
            links[n->value.Get()] = n->key;
    }
    std::string Picture(const cPicture* p) const
    {
        auto it = pictures.find(p);
        return it == pictures.end() ? "none" : std::to_string(it->second);
    }
    std::string Link(const char* r) const
    {
        auto it = links.find(r);
        return it == links.end() ? "none" : std::to_string(it->second);
    }
};

// Margins, fixed size, background and break flag when they are set.
std::string Common(const cSiDocBox* b)
{
    std::string o;
    if (b->leftMargin || b->topMargin || b->rightMargin || b->bottomMargin)
        o += " margins=" + std::to_string(b->leftMargin) + "," + std::to_string(b->topMargin) + "," +
             std::to_string(b->rightMargin) + "," + std::to_string(b->bottomMargin);
    // -1 marks a side without a fixed size: width 120 and height -1 print size=120xauto.
    if (b->width != -1 || b->height != -1)
        o += " size=" + (b->width == -1 ? std::string("auto") : std::to_string(b->width)) + "x" +
             (b->height == -1 ? std::string("auto") : std::to_string(b->height));
    if (b->background != kSiDocNoColour)
        o += " bg=" + Hex32(b->background);
    // A joined box with its break flag set prints only joined.
    if (b->joined)
        o += " joined";
    else if (b->breakFlag)
        o += " break=1";
    return o;
}

// One box described without its children.
std::string Describe(cSiDocBox* box, const sTables& t)
{
    // A link is also a cSiDocText, so it has to be tried before text or its ref would be lost. The
    // image branch tells image links from plain images in the same way.
    if (auto* l = dynamic_cast<cSiDocLink*>(box))
        return std::string("link") + (l->HasText() ? " " + kvJson(l->text.Get()) : "") +
               " ref=" + t.Link(l->reference) + " font=" + Num(l->fontIndex, kSiDocNoFont) +
               " colour=" + Hex32(l->textColour) + Common(box);
    if (auto* x = dynamic_cast<cSiDocText*>(box))
        return std::string("text") + (x->HasText() ? " " + kvJson(x->text.Get()) : "") +
               " font=" + Num(x->fontIndex, kSiDocNoFont) + " colour=" + Hex32(x->textColour) + Common(box);
    if (auto* c = dynamic_cast<cSiDocContainer*>(box))
        return "container align=" + std::to_string(c->alignment) + " font=" + Num(c->fontIndex, kSiDocNoFont) +
               " colour=" + Hex32(c->textColour) + Common(box);
    if (auto* i = dynamic_cast<cSiDocImage*>(box)) {
        std::string o = dynamic_cast<cSiDocImageLink*>(box) ? "imagelink" : "image";
        o += " pict=" + t.Picture(i->picture);
        if (i->picture)
            o += " " + std::to_string(i->picture->GetWidth()) + "x" + std::to_string(i->picture->GetHeight());
        if (auto* il = dynamic_cast<cSiDocImageLink*>(box))
            o += " ref=" + t.Link(il->reference);
        return o + Common(box);
    }
    return "box";
}

// Prints each child and then, for a container, its children one level deeper. The container passed
// in gets no line itself, so a document's root shows only through its children at depth 1.
void DumpTree(cSiDocContainer* c, int depth, const sTables& t, std::string& out)
{
    for (cSiDocContainer::sChild* n = c->first; n; n = n->next) {
        out += std::string(2 * depth, ' ') + Describe(n->box, t) + "\n";
        if (auto* inner = dynamic_cast<cSiDocContainer*>(n->box))
            DumpTree(inner, depth + 1, t, out);
    }
}

int Compile(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return kvUsage("doc");
    // The document is built in memory and OUT is opened only after the compile succeeded, so a
    // compile error leaves an existing file as it was.
    cMemIOTarget out(cMemIOTarget::kDefaultPageSize);
    tDocLangCodeMap codes;
    sDocCompileError error;
    // If the error names no file, the index path is printed in its place.
    if (!CompileDocument(codes, args[1].c_str(), &out, error)) {
        // Line and column counted from 1, as editors read them.
        fprintf(stderr, "%s:%u:%u: %s\n", error.file.Get() && *error.file.Get() ? error.file.Get() : args[1].c_str(),
                error.line + 1, error.column + 1, error.message.Get() ? error.message.Get() : "");
        return 1;
    }
    _typebuf<unsigned char> bytes;
    out.GetData(bytes);
    std::ofstream f(args[2], std::ios::binary);
    f.write((const char*)bytes.data, (std::streamsize)bytes.count);
    // Closing flushes the buffer, so the single test after it covers a failed open, write or
    // flush.
    f.close();
    if (!f)
        return kvFail("cannot write " + args[2]);
    return 0;
}

int Dump(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return kvUsage("doc");
    cSiDocLoader loader;
    if (!loader.LoadFile(args[1].c_str()))
        return kvFail(args[1] + ": " + loader.GetRefusal().Text());
    sTables tables(loader);
    std::string out;
    for (auto* n = loader.documents.First(); n; n = cSiDocLoader::tDocumentMap::Next(n)) {
        out += "language " + std::to_string(n->key) + " " + GetLangCode3((u32)n->key) + "\n";
        DumpTree(&n->value, 1, tables, out);
    }
    out += "fonts\n";
    for (auto* n = loader.fontTable.First(); n; n = cSiDocLoader::tFontTable::Next(n))
        out += "  " + std::to_string(n->key) + " face=" + std::to_string(n->value.face) +
               " width=" + std::to_string(n->value.width) + " height=" + std::to_string(n->value.height) +
               " bold=" + std::to_string(n->value.bold) + " italic=" + std::to_string(n->value.italic) +
               " underline=" + std::to_string(n->value.underline) + "\n";
    out += "links\n";
    // These keys are the numbers ref= shows in the tree, as the picture keys below are those of
    // pict=.
    for (auto* n = loader.linkTable.First(); n; n = cSiDocLoader::tLinkTable::Next(n))
        out += "  " + std::to_string(n->key) + " " + kvJson(n->value.Get()) + "\n";
    out += "pictures\n";
    for (auto* n = loader.pictureTable.First(); n; n = cSiDocLoader::tPictureTable::Next(n))
        out += "  " + std::to_string(n->key) + " " + std::to_string(n->value.GetWidth()) + "x" +
               std::to_string(n->value.GetHeight()) + "\n";
    fputs(out.c_str(), stdout);
    return 0;
}

// ---- layout ---------------------------------------------------------------

struct sPlaced {
    int depth;
    std::string what;
    // Stays false for a box whose Draw was not called; its rectangle is then not printed.
    bool drawn = false;
    i32 x = 0, y = 0, w = 0, h = 0;
};

// Stands in a container's child list for a box, forwards measuring and
// drawing to it and notes where it was drawn. It carries the box's
// margins, size and break flag, and text proxies its text, so that the
// container lays it out as the box itself.
template <class Base>
class cPlacedBox : public Base {
public:
    // Owned by the proxy, which has taken its place in the child list and deletes it in the
    // destructor.
    cSiDocBox* real;
    std::vector<sPlaced>* placed;
    // An index and not a pointer, because the vector keeps growing while later boxes are wrapped
    // and may move its elements.
    size_t slot;

    cPlacedBox(cSiDocBox* box, std::vector<sPlaced>* list, size_t index) : real(box), placed(list), slot(index)
    {
        this->leftMargin = box->leftMargin;
        this->rightMargin = box->rightMargin;
        this->topMargin = box->topMargin;
        this->bottomMargin = box->bottomMargin;
        this->width = box->width;
        this->height = box->height;
        this->background = box->background;
        this->breakFlag = box->breakFlag;
    }
    ~cPlacedBox() override { delete real; }
    bool Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override
    {
        return real->Measure(canvas, context, size);
    }
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override
    {
        // Runs first because the size noted below is the one the box leaves in size. For a
        // container this call also reaches the proxies of its children, which fill their own
        // slots. A box drawn twice keeps the last rectangle.
        const bool ok = real->Draw(canvas, context, size);
        sPlaced& p = (*placed)[slot];
        p.drawn = true;
        p.x = context->x;
        p.y = context->y;
        p.w = size[0];
        p.h = size[1];
        return ok;
    }
};

// The kind of a box, with its word for text runs and links.
std::string Kind(cSiDocBox* box)
{
    if (auto* x = dynamic_cast<cSiDocText*>(box))
        return std::string(dynamic_cast<cSiDocLink*>(box) ? "link" : "text") +
               (x->HasText() ? " " + kvJson(x->text.Get()) : "");
    if (dynamic_cast<cSiDocContainer*>(box))
        return "container";
    if (dynamic_cast<cSiDocImageLink*>(box))
        return "imagelink";
    return dynamic_cast<cSiDocImage*>(box) ? "image" : "box";
}

// Replaces each box under c by a proxy and gives it a slot in placed. The slot is taken before
// descending, so the list has the order of a dump: a container holding one text, followed by an
// image, gets slots 0, 1 and 2 at depths 1, 2 and 1. Run it once per tree, as a second run would
// wrap the proxies.
void WrapChildren(cSiDocContainer* c, int depth, std::vector<sPlaced>& placed)
{
    for (cSiDocContainer::sChild* n = c->first; n; n = n->next) {
        cSiDocBox* box = n->box;
        const size_t slot = placed.size();
        placed.push_back({depth, Kind(box)});
        // The cast needs the real box: a container's proxy is only a cSiDocBox and would not be
        // recognised as a container.
        if (auto* inner = dynamic_cast<cSiDocContainer*>(box))
            WrapChildren(inner, depth + 1, placed);
        if (auto* text = dynamic_cast<cSiDocText*>(box)) {
            // Links take this proxy as well, since they are texts; their own Draw still runs
            // through real.
            auto* p = new cPlacedBox<cSiDocText>(box, &placed, slot);
            p->SetText(text->text.Get());
            n->box = p;
        } else {
            n->box = new cPlacedBox<cSiDocBox>(box, &placed, slot);
        }
    }
}

// Receives the link zones and keeps them as finished output lines. tables must be set before the
// first AddLinkZone, which looks up the reference through it.
class cZoneList : public cSiDocActiveTarget {
public:
    std::vector<std::string> zones;
    const sTables* tables = nullptr;
    void ClearLinkZones() override { zones.clear(); }
    bool AddLinkZone(const char* reference, i32 x, i32 y, i32 w, i32 h) override
    {
        zones.push_back("zone " + kvJson(reference) + " ref=" + tables->Link(reference) + " " + std::to_string(x) +
                        " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h));
        return true;
    }
};


int Layout(const std::vector<std::string>& args)
{
    if (args.size() != 4)
        return kvUsage("doc");
    i32 language;
    if (!ParseDocLanguage(args[2], language))
        return kvFail("LANG is a language code or id: " + args[2]);
    char* end = nullptr;
    const long width = strtol(args[3].c_str(), &end, 10);
    if (args[3].empty() || *end || width < 1 || width > 100000)
        return kvFail("WIDTH is 1 to 100000");
    cSiDocLoader loader;
    if (!loader.LoadFile(args[1].c_str()))
        return kvFail(args[1] + ": " + loader.GetRefusal().Text());
    cSiDocContainer* root = loader.FindDocument(language);
    if (!root)
        return kvFail("the document has no body in language " + args[2]);
    sTables tables(loader);
    // The proxies keep a pointer to this vector but use it only in Draw, so it may be destroyed
    // before the loader that holds the tree.
    std::vector<sPlaced> placed;
    WrapChildren(root, 1, placed);

    cZoneList zones;
    zones.tables = &tables;
    sSiDocLayoutContext context;
    context.font = FindOrCreateFont(5, 13, GetDefaultFontFamily(), false, false, false);
    context.rightLimit = (i32)width;
    context.activeTarget = &zones;
    if (!context.font)
        return kvFail("no interface font is available");
    // Layout passes only: no pixels.
    cMemCanvas measuring((i32)width, 1, false);
    i32 size[2] = {0, 0};
    // Measuring comes first because the page canvas below takes its height from size[1]; a
    // document with no width or height is refused before that.
    if (!root->Measure(&measuring, &context, size) || size[0] == 0 || size[1] == 0)
        return kvFail("the document does not lay out");
    cMemCanvas page((i32)width, size[1], false);
    i32 drawn[2] = {0, 0};
    // The root has no proxy: its own size comes back in drawn for the first output line, while
    // this call fills the slots and the zones printed after it.
    root->Draw(&page, &context, drawn);
    std::string out = "document " + std::to_string(drawn[0]) + "x" + std::to_string(drawn[1]) + " measured " +
                      std::to_string(size[0]) + "x" + std::to_string(size[1]) + "\n";
    for (const sPlaced& p : placed) {
        out += std::string(2 * p.depth, ' ') + p.what;
        out += p.drawn ? " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.w) + " " +
                             std::to_string(p.h)
                       : " not drawn";
        out += "\n";
    }
    for (const std::string& z : zones.zones)
        out += z + "\n";
    fputs(out.c_str(), stdout);
    return 0;
}

// args still starts with the subcommand word when passed on, so Compile asks for 3 arguments, Dump
// for 2 and Layout for 4.
int RunDoc(const std::vector<std::string>& args)
{
    if (args.empty())
        return kvUsage("doc");
    if (args[0] == "compile")
        return Compile(args);
    if (args[0] == "dump")
        return Dump(args);
    if (args[0] == "layout")
        return Layout(args);
    return kvUsage("doc");
}

// The handlers name "doc" when they call kvUsage, so the name registered here has to match.
kvCommand cmd("doc", "doc compile INDEX OUT.vrkhdocf | doc dump FILE | doc layout FILE LANG WIDTH", RunDoc);

} // namespace
