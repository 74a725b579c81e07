// Value policies of the tree (defaults, whole objects built in the node,
// owned objects, nested trees) and the shared instances.
#include "base/avlinstances.h"

#include "treeshape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- A record with fixed initial contents and an owned object --------

struct Provider {
    static int alive;
    Provider() { ++alive; }
    virtual ~Provider() { --alive; }
};
int Provider::alive = 0;

struct NameProvider : Provider {
    static int alive;
    NameProvider() { ++alive; }
    ~NameProvider() override { --alive; }
};
int NameProvider::alive = 0;

struct Column {
    Provider* provider;
    u8 direction;
    u32 value;
    u64 wide;
    i32 index;
    u8 flag;
    u8 initialDirection;
};

struct ColumnTag : sAvlTag<Column> {
    static void Init(Column& c)
    {
        c.direction = 1;
        c.index = -1;
        c.initialDirection = 1;
    }
    static void Destroy(Column& c)
    {
        delete c.provider;
        c.provider = 0;
    }
};
typedef _avltree<i32, ColumnTag> tColumns;

TEST(AvlTreeValues, FixedInitialContentsAndTheirCleanUp)
{
    {
        tColumns t;
        Column* c = t.FindOrInsert(3);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->provider, nullptr);
        EXPECT_EQ(c->direction, 1);
        EXPECT_EQ(c->value, 0u);
        EXPECT_EQ(c->wide, 0u);
        EXPECT_EQ(c->index, -1);
        EXPECT_EQ(c->flag, 0);
        EXPECT_EQ(c->initialDirection, 1);
        c->provider = new NameProvider;
        c->value = 77;
        // A present id keeps its record.
        EXPECT_EQ(t.FindOrInsert(3), c);
        EXPECT_EQ(c->value, 77u);
        // The provider goes through its virtual destructor with the column.
        t.FindOrInsert(4)->provider = new NameProvider;
        EXPECT_EQ(t.RemoveKey(3), 1);
        EXPECT_EQ(NameProvider::alive, 1);
        EXPECT_EQ(t.RemoveKey(3), 0);
        t.FindOrInsert(5)->provider = new Provider;
        t.Clear();
        EXPECT_EQ(NameProvider::alive, 0);
        EXPECT_EQ(Provider::alive, 0);
        t.FindOrInsert(6)->provider = new NameProvider;
    }
    // The destructor of the holder clears the tree.
    EXPECT_EQ(Provider::alive, 0);
}

// Fields that no default names start at zero, whatever the allocator had
// in that memory before.
TEST(AvlTreeValues, FieldsThatAreNotSetAreZero)
{
    struct Cell {
        u64 data;
        _guardchar<char> text;
        i32 icon;
        u32 row;
        i16 state;
        u16 a, b, c;
        u8 d, e;
    };
    struct CellTag : sAvlTag<Cell> {
        static void Init(Cell& v)
        {
            v.icon = -1;
            v.state = -1;
        }
    };
    _avltree<i32, CellTag> t;
    for (int round = 0; round < 3; ++round) {
        for (i32 i = 0; i < 50; ++i) {
            Cell* v = t.FindOrInsert(i);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->data, 0u);
            EXPECT_EQ(v->text.Get(), nullptr);
            EXPECT_EQ(v->icon, -1);
            EXPECT_EQ(v->row, 0u);
            EXPECT_EQ(v->state, -1);
            EXPECT_EQ(v->a | v->b | v->c | v->d | v->e, 0);
            // Dirty the memory for the next round's nodes.
            v->data = ~0ull;
            v->row = 0xDEADBEEF;
            v->a = v->b = v->c = 0xFFFF;
            v->d = v->e = 0xFF;
            v->text.Assign("cell");
        }
        t.Clear();
    }
}

// ---- A whole object built in the node -----------------------------------

struct Button {
    static int alive;
    static int built;
    static bool throwNext;
    int state;
    _guardchar<char> caption;
    Button() : state(5)
    {
        if (throwNext) {
            throwNext = false;
            throw 7;
        }
        caption.Assign("button");
        ++alive;
        ++built;
    }
    virtual ~Button() { --alive; }
};
int Button::alive = 0;
int Button::built = 0;
bool Button::throwNext = false;

struct ButtonTag : sAvlTag<Button> {};
typedef _avltree<i32, ButtonTag> tButtons;

TEST(AvlTreeValues, ObjectBuiltInTheNode)
{
    {
        tButtons t;
        Button* b = t.FindOrInsert(1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->state, 5);
        EXPECT_STREQ(b->caption.Get(), "button");
        b->state = 9;
        // A present id answers its button; no second one is left behind.
        EXPECT_EQ(t.FindOrInsert(1), b);
        EXPECT_EQ(b->state, 9);
        EXPECT_EQ(Button::alive, 1);

        // An exception from the constructor frees the node and passes on;
        // the tree is unchanged.
        for (i32 k = 2; k < 40; ++k)
            t.FindOrInsert(k);
        const std::string shape = kvtest::Shape(t);
        Button::throwNext = true;
        EXPECT_THROW(t.FindOrInsert(100), int);
        EXPECT_EQ(kvtest::Shape(t), shape);
        EXPECT_EQ(t.Find(100), nullptr);
        Button::throwNext = true;
        EXPECT_THROW(tButtons::NewNode(101), int);
        EXPECT_EQ(Button::alive, 39);

        // Duplicate through AddNode: the new node's button is destroyed.
        auto* dup = tButtons::NewNode(1);
        EXPECT_EQ(Button::alive, 40);
        EXPECT_EQ(&t.AddNode(dup)->value, b);
        EXPECT_EQ(Button::alive, 39);

        EXPECT_EQ(t.RemoveKey(20), 1);
        EXPECT_EQ(Button::alive, 38);
    }
    EXPECT_EQ(Button::alive, 0);
}

// ---- Owned objects ------------------------------------------------------

struct Element {
    static int alive;
    Element() { ++alive; }
    virtual ~Element() { --alive; }
};
int Element::alive = 0;
struct Picture : Element {
    static int alive;
    _guardchar<char> name;
    Picture()
    {
        ++alive;
        name.Assign("picture");
    }
    ~Picture() override { --alive; }
};
int Picture::alive = 0;

struct OwnedTag : sAvlOwnedTag<Element> {};
typedef _avltree<i32, OwnedTag> tOwned;

TEST(AvlTreeValues, OwnedObjectsAreDeletedOnEveryPath)
{
    {
        tOwned t;
        Element** slot = t.FindOrInsert(1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, nullptr);
        *slot = new Picture;
        *t.FindOrInsert(2) = new Picture;
        *t.FindOrInsert(3) = nullptr; // an empty slot needs nothing

        // Duplicate node from the caller.
        auto* dup = tOwned::NewNode(2);
        dup->value = new Picture;
        EXPECT_EQ(Picture::alive, 3);
        t.AddNode(dup);
        EXPECT_EQ(Picture::alive, 2);

        EXPECT_EQ(t.RemoveKey(1), 1);
        EXPECT_EQ(Picture::alive, 1);
        EXPECT_EQ(t.RemoveKey(3), 1);
        t.Clear();
        EXPECT_EQ(Picture::alive, 0);
        EXPECT_EQ(Element::alive, 0);

        // A node given up after the retry deletes its object too.
        tOwned tiny(1);
        *tiny.FindOrInsert(1) = new Picture;
        *tiny.FindOrInsert(2) = new Picture;
        auto* extra = tOwned::NewNode(3);
        extra->value = new Picture;
        EXPECT_EQ(tiny.AddNode(extra), nullptr);
        EXPECT_EQ(Picture::alive, 2);
        *t.FindOrInsert(9) = new Picture;
    }
    EXPECT_EQ(Element::alive, 0);
}

// ---- Nested trees -------------------------------------------------------

struct CellText : sAvlTag<_guardchar<char>> {};
typedef _avltree<i32, CellText> tCells;
struct RowTag : sAvlTag<tCells> {};
typedef _avltree<i32, RowTag> tRows;

TEST(AvlTreeValues, NestedTrees)
{
    tRows rows;
    tCells* cells = rows.FindOrInsert(10);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->root, nullptr);
    EXPECT_EQ(cells->budget, 512u);
    EXPECT_EQ(cells->depth, 0u);
    for (i32 c = 0; c < 30; ++c)
        cells->FindOrInsert(c)->Assign("text");
    // A present row keeps its cells.
    EXPECT_EQ(rows.FindOrInsert(10), cells);
    EXPECT_EQ(kvtest::CheckTree(*cells), 30u);
    for (i32 r = 0; r < 20; ++r)
        rows.FindOrInsert(r)->FindOrInsert(r)->Assign("cell");
    // Removing and clearing rows clear their cell maps (the leak checker
    // sees every text).
    EXPECT_EQ(rows.RemoveKey(10), 1);
    EXPECT_EQ(rows.RemoveKey(3), 1);
    EXPECT_EQ(kvtest::CheckTree(rows), 18u);
    rows.Clear();
    EXPECT_EQ(rows.root, nullptr);
}

// A map filled through AddNode: a present key answers the present node,
// and the owner's write replaces the old value.
TEST(AvlTreeValues, AddNodeThenWriteThroughTheAnswer)
{
    typedef _avltree<i32, sAvlRowSpanTag> tLayout;
    tLayout t;
    for (i32 top : {0, 20, 40, 20}) {
        tLayout::Node* n = tLayout::NewNode(top);
        ASSERT_NE(n, nullptr);
        tLayout::Node* r = t.AddNode(n);
        ASSERT_NE(r, nullptr);
        r->value.row = (u32)top + 1000;
        r->value.height = 20;
    }
    EXPECT_EQ(kvtest::CheckTree(t), 3u);
    EXPECT_EQ(t.Find(20)->row, 1020u);
}

// ---- The shared instances -----------------------------------------------

TEST(AvlInstances, KeysBudgetsAndNewValues)
{
    // Per-language text maps are keyed by the language id.
    _avltree<cPackedKey, sAvlLanguageTextsTag> languages;
    static_assert(std::is_same<decltype(languages)::KeyType, i32>::value, "language id key");
    EXPECT_EQ(languages.budget, 512u);
    auto* texts = languages.FindOrInsert(3);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->budget, (u32)kAvlBudgetKey32);
    texts->FindOrInsert(cPackedKey("title"))->Assign("Title");
    languages.FindOrInsert(4)->FindOrInsert(cPackedKey("x"))->Assign("y");
    EXPECT_EQ(languages.RemoveKey(4), 1);
    EXPECT_STREQ(languages.Find(3)->Find(cPackedKey("title"))->Get(), "Title");

    // The depth budget follows the key kind.
    EXPECT_EQ((_avltree<cPackedKey, sAvlTextMapTag>().budget), (u32)kAvlBudgetKey32);
    EXPECT_EQ((_avltree<i32, sAvlTextLineTag>().budget), 512u);
    EXPECT_EQ((_avltree<u16, sAvlGlyphSlotTag>().budget), 256u);
    EXPECT_EQ((_avltree<i64, sAvlPageTag>().budget), 1024u);
    EXPECT_EQ((_avltree<sKeyI32x2, sAvlCrossingTag>().budget), 1024u);
    EXPECT_EQ((_avltree<u32, sAvlColourMapTag>().budget), 512u);

    _avltree<i32, sAvlItemTag> items;
    sAvlItem* item = items.FindOrInsert(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text.Get(), nullptr);
    EXPECT_EQ(item->hint.Get(), nullptr);
    EXPECT_EQ(item->data, 0u);
    EXPECT_EQ(item->value1, -1);
    EXPECT_EQ(item->value2, -1);
    EXPECT_EQ(item->extra, 0u);
    item->text.Assign("Open");
    item->hint.Assign("Ctrl+O");
    items.FindOrInsert(2)->text.Assign("Close");
    EXPECT_EQ(items.RemoveKey(1), 1);

    _avltree<u64, sAvlSubAreaTag> areas;
    sAvlSubArea* area = areas.FindOrInsert(77);
    EXPECT_EQ(area->first, 1);
    EXPECT_EQ(area->second, 0);

    // A DICOM image record that is never completed keeps zero in every
    // field it did not set.
    _avltree<i32, sAvlDicomImageTag> images;
    sAvlDicomImage* image = images.FindOrInsert(0);
    image->columns = 512;
    const u32* fields = &image->pixelOffset;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fields[i], i == 7 ? 512u : 0u) << i;

    // Crossings of the scan converters start at 0 and order by y, then x.
    _avltree<sKeyI32x2, sAvlCrossingTag> crossings;
    *crossings.FindOrInsert({5, 1}) += 1;
    *crossings.FindOrInsert({-2, 2}) -= 1;
    *crossings.FindOrInsert({9, 1}) ^= 1;
    std::vector<i32> xs;
    for (auto* n = crossings.First(); n; n = crossings.Next(n))
        xs.push_back(n->key.x);
    EXPECT_EQ(xs, (std::vector<i32>{5, 9, -2}));
    EXPECT_EQ(*crossings.Find({-2, 2}), -1);

    // Owned pages, text pairs and texts are released with their entries.
    _avltree<i64, sAvlPageTag> pages;
    ASSERT_TRUE(pages.FindOrInsert(0)->ResizeByteBuffer(65536));
    ASSERT_TRUE(pages.FindOrInsert(1)->ResizeByteBuffer(65536));
    EXPECT_EQ(pages.RemoveKey(0), 1);
    _avltree<i32, sAvlPathSegmentTag> segments;
    sStrPair* seg = segments.FindOrInsert(0);
    EXPECT_EQ(seg->first.Get(), nullptr);
    seg->first.Assign("/");
    seg->second.Assign("/");
    _avltree<cPackedKey, sAvlFileEntryTag> files;
    sAvlFileEntry* f = files.FindOrInsert(cPackedKey("usr/bin/tool"));
    EXPECT_EQ(f->text.Get(), nullptr);
    EXPECT_EQ(f->digest[31], 0);
    f->text.Assign("x");
    _avltree<i32, sAvlWideLineTag> lines;
    wchar16 w[] = {'h', 'i', 0};
    lines.FindOrInsert(0)->text.Assign(w);
    _avltree<i32, sAvlZoneTag> zones;
    zones.FindOrInsert(1)->hint.Assign("hint");
    _avltree<cPackedKey, sAvlTextMapTag> headers;
    headers.FindOrInsert(cPackedKey("Host"))->Assign("example");
    EXPECT_EQ(headers.RemoveKey(cPackedKey("Host")), 1);
    EXPECT_EQ(headers.root, nullptr);
}

// Every shared instance can be built, filled and cleared.
TEST(AvlInstances, AllInstancesWork)
{
    cPackedKey k("k");
    _avltree<cPackedKey, sAvlPointerTag> a;
    _avltree<u32, sAvlResourceBlockTag> b;
    _avltree<u64, sAvlVolumeSetTag> c;
    _avltree<u32, sAvlComposeTag> d;
    _avltree<i32, sAvlIdSetTag> e;
    _avltree<cPackedKey, sAvlNameCodeTag> f;
    _avltree<u32, sAvlCameraMarginsTag> g;
    _avltree<u16, sAvlUnitMapTag> h;
    _avltree<cPackedKey, sAvlPathSeqTag> i;
    _avltree<u16, sAvlCodeRunTag> j;
    _avltree<u64, sAvlElementIndexTag> l;
    _avltree<u64, sAvlAnchorTag> m;
    _avltree<i32, sAvlIdIndexTag> n;
    _avltree<u64, sAvlRowPositionTag> o;
    _avltree<i32, sAvlRectTag> p;
    _avltree<i32, sAvlIdTextTag> q;
    _avltree<u64, sAvlSectionTag> r;
    _avltree<i32, sAvlDicomImageTag> s;
    _avltree<u32, sAvlCameraColourTag> t;
    ASSERT_NE(a.FindOrInsert(k), nullptr);
    ASSERT_NE(b.FindOrInsert(0x040C0000u), nullptr);
    ASSERT_NE(c.FindOrInsert(1), nullptr);
    ASSERT_NE(d.FindOrInsert(0x00410301u), nullptr);
    ASSERT_NE(e.FindOrInsert(1), nullptr);
    ASSERT_NE(f.FindOrInsert(k), nullptr);
    ASSERT_NE(g.FindOrInsert(1), nullptr);
    ASSERT_NE(h.FindOrInsert(65), nullptr);
    ASSERT_NE(i.FindOrInsert(k), nullptr);
    ASSERT_NE(j.FindOrInsert(32), nullptr);
    ASSERT_NE(l.FindOrInsert(1), nullptr);
    ASSERT_NE(m.FindOrInsert(1), nullptr);
    ASSERT_NE(n.FindOrInsert(1), nullptr);
    ASSERT_NE(o.FindOrInsert(1), nullptr);
    ASSERT_NE(p.FindOrInsert(1), nullptr);
    q.FindOrInsert(1)->Assign("text");
    ASSERT_NE(r.FindOrInsert(1), nullptr);
    ASSERT_NE(s.FindOrInsert(1), nullptr);
    sAvlCameraColour* colour = t.FindOrInsert(1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->matrix[8], 0.0);
    EXPECT_EQ(q.RemoveKey(1), 1);
}

} // namespace
