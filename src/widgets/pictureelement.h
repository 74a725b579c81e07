// cPictureElement: shows one picture and turns parts of it into clickable
// active zones (a left-button release in one posts its id) and hint zones
// (a tooltip while the pointer is over one). Zones are looked up in
// ascending id, so with overlapping zones the lowest id wins.
#ifndef KV_WIDGETS_PICTUREELEMENT_H
#define KV_WIDGETS_PICTUREELEMENT_H

#include "element.h"

class cHintMaster;

// Action codes of the picture element.
enum : u32 {
    kActionActiveZone = 7,
    kActionPictureDoubleClick = 8,
};

class cPictureElement : public cChildElement {
public:
    // Posted by a release over an active zone.
    class cActiveZoneAction : public cChildAction {
    public:
        u32 zone;
        explicit cActiveZoneAction(u32 id) : cChildAction(kActionActiveZone), zone(id) {}
    };
    class cDoubleClickAction : public cChildAction {
    public:
        u32 x;
        u32 y;
        cDoubleClickAction(u32 px, u32 py) : cChildAction(kActionPictureDoubleClick), x(px), y(py) {}
    };

    // A zone's rectangle as given (x, y, w, h); it holds the points from
    // (x, y) to (x + w - 1, y + h - 1), none when w or h is below 1.
    struct sZoneRect {
        i32 x, y, w, h;
        bool Contains(i32 px, i32 py) const
        {
            return w > 0 && h > 0 && px >= x && py >= y && (i64)px < (i64)x + w && (i64)py < (i64)y + h;
        }
        i32 Right() const { return (i32)((i64)x + w - 1 > 0x7FFFFFFF ? 0x7FFFFFFF : (i64)x + w - 1); }
        i32 Bottom() const { return (i32)((i64)y + h - 1 > 0x7FFFFFFF ? 0x7FFFFFFF : (i64)y + h - 1); }
    };
    struct sHintZone {
        sZoneRect rect;
        _guardchar<char> text;
        i32 placement;
    };
    struct sActiveZoneTag : sAvlTag<sZoneRect> {};
    struct sHintZoneTag : sAvlTag<sHintZone> {};

    cPicture* shownPicture;
    cPicture* ownedPicture;
    _avltree<i32, sActiveZoneTag> activeZones;
    _avltree<i32, sHintZoneTag> hintZones;
    i32 currentZone;
    i32 currentHintZone;
    cHintMaster* hintElement;

    cPictureElement();

    void PaintContent(cCanvas* canvas) override;
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseMove(i32 x, i32 y) override;
    void OnMouseLeave() override;
    void OnDoubleClick(i32 x, i32 y) override;
    ~cPictureElement() override;
    void Init() override;

    // Shows pic without taking it; false (the old one kept) for a null
    // picture or one without pixels.
    bool SetPicture(cPicture* pic);
    // A packed picture (u32 width, u32 height, zlib stream of the pixels
    // bottom row first), owned.
    bool LoadPicture(const void* data, u32 size);
    // Stored pixels, bottom row first, owned.
    bool SetPixels(const u32* pixels, i32 w, i32 h);
    // A blank owned picture.
    bool CreatePicture(i32 w, i32 h);
    cPicture* GetPicture() const { return shownPicture; }

    bool SetActiveZone(i32 id, i32 x, i32 y, i32 w, i32 h);
    bool SetHintZone(i32 id, i32 x, i32 y, i32 w, i32 h, const char* text, i32 placement);
    // The id of the first zone holding the point, -1 for none.
    i32 FindActiveZone(i32 x, i32 y) const;
    i32 FindHintZone(i32 x, i32 y) const;

private:
    void DropPictures();
    void DeleteZoneHint();
    // Makes a new owned picture current (or none when it is null).
    bool TakeOwned(cPicture* pic, bool ok);
};

#endif
