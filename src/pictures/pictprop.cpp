/*
 * Ties each property id to its kind, builds the matching property object for
 * cPictBase::GetProperty, and turns orientation values into a mirror and a rotation.
 */
#include "pictprop.h"

#include "pictbase.h"

// Indexed by property id, so the order must follow the id enum. A missing entry at the end would
// silently read as kPictPropInt, which is 0.
static const i8 kPropKinds[kPictPropCount] = {
    kPictPropString, kPictPropTimestamp, kPictPropTimestamp, kPictPropString, kPictPropString, kPictPropDouble,
    kPictPropDouble, kPictPropInt,       kPictPropDouble,    kPictPropDouble, kPictPropInt,    kPictPropInt,
    kPictPropInt,    kPictPropImage,     kPictPropImage,     kPictPropDouble, kPictPropDouble, kPictPropDouble,
    kPictPropInt,    kPictPropInt,       kPictPropInt,       kPictPropRaw,
};

i32 PictPropKindOf(i32 id)
{
    if ((u32)id >= (u32)kPictPropCount)
        return -1;
    return kPropKinds[id];
}

// Defined here because the header only declares cPictBase, and delete needs the full class to run
// its destructor.
cPictPropImage::~cPictPropImage()
{
    delete value;
    value = 0;
}

cPictProp* NewPictProp(i32 id)
{
    // An id outside the table yields -1 and ends in the default case.
    switch (PictPropKindOf(id)) {
    case kPictPropInt:
        return new (std::nothrow) cPictPropInt;
    case kPictPropDouble:
        return new (std::nothrow) cPictPropDouble;
    case kPictPropTimestamp:
        return new (std::nothrow) cPictPropTimestamp;
    case kPictPropString:
        return new (std::nothrow) cPictPropString;
    case kPictPropImage:
        return new (std::nothrow) cPictPropImage;
    case kPictPropRaw:
        return new (std::nothrow) cPictPropRaw;
    default:
        return 0;
    }
}

void PictOrientationToTransform(i32 orientation, i32* mirror, i32* rotation)
{
    // Row 0 serves every invalid value. Orientation 6 gives no mirror and 270 degrees
    // counter-clockwise, a quarter turn clockwise.
    static const i16 kMap[9][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 180}, {2, 0}, {1, 90}, {0, 270}, {1, 270}, {0, 90}};
    i32 i = (orientation >= 1 && orientation <= 8) ? orientation : 0;
    if (mirror)
        *mirror = kMap[i][0];
    if (rotation)
        *rotation = kMap[i][1];
}
