// Typed picture properties: camera make, exposure, orientation, embedded
// thumbnails and the like, kept by a picture under ids 0 to 21. Every id
// has one fixed kind; a property is made with its kind's initial value.
#ifndef KV_PICTURES_PICTPROP_H
#define KV_PICTURES_PICTPROP_H

#include "base/buffers"
#include "base/datetime.h"

class cPictBase;

// Property kinds (what GetType answers).
enum {
    kPictPropInt = 0,
    kPictPropDouble = 1,
    kPictPropTimestamp = 2,
    kPictPropString = 3,
    kPictPropImage = 4,
    kPictPropRaw = 5,
};

// Property ids; kPictPropCount bounds the id space.
enum {
    kPictPropIdUnused = 0,
    kPictPropIdDateTaken = 1, // Exif DateTimeOriginal
    kPictPropIdDateTime = 2,  // TIFF DateTime
    kPictPropIdMake = 3,
    kPictPropIdModel = 4,
    kPictPropIdExposureTime = 5,
    kPictPropIdFNumber = 6,
    kPictPropIdIsoSpeed = 7,
    kPictPropIdXResolution = 8,
    kPictPropIdYResolution = 9,
    kPictPropIdResolutionUnit = 10,
    kPictPropIdMirror = 11,   // 0 none, 1 left-right, 2 top-bottom
    kPictPropIdRotation = 12, // degrees counter-clockwise
    kPictPropIdExifThumbnail = 13,
    kPictPropIdPreview = 14,
    kPictPropIdGpsLatitude = 15,
    kPictPropIdGpsLongitude = 16,
    kPictPropIdGpsAltitude = 17,
    kPictPropIdImageWidth = 18,
    kPictPropIdImageLength = 19,
    kPictPropIdCompression = 20,
    kPictPropIdMakerNote = 21,
    kPictPropCount = 22,
};

// The kind of a property id; -1 outside the id space.
i32 PictPropKindOf(i32 id);

class cPictProp {
public:
    virtual i32 GetType() const = 0;
    virtual ~cPictProp() {}
};

class cPictPropInt : public cPictProp {
public:
    i32 value = 0;
    i32 GetType() const override { return kPictPropInt; }
};

class cPictPropDouble : public cPictProp {
public:
    double value = 0.0;
    i32 GetType() const override { return kPictPropDouble; }
};

class cPictPropTimestamp : public cPictProp {
public:
    sDateTime value = {0, 0, 0, 0, 0, 0};
    i32 GetType() const override { return kPictPropTimestamp; }
};

class cPictPropString : public cPictProp {
public:
    _guardchar<char> value;
    i32 GetType() const override { return kPictPropString; }
};

// Owns its picture: deleting the property deletes the picture.
class cPictPropImage : public cPictProp {
public:
    cPictBase* value = 0;
    i32 GetType() const override { return kPictPropImage; }
    ~cPictPropImage() override;
};

// An owned byte block and where in the stream it was read.
class cPictPropRaw : public cPictProp {
public:
    _typebuf<u8> data;
    i64 position = 0;
    i32 GetType() const override { return kPictPropRaw; }
};

// A new property of the id's kind with its initial value; null for an id
// outside the id space or when memory runs out.
cPictProp* NewPictProp(i32 id);

// Display transform of a TIFF orientation value 1-8 (anything else: none).
void PictOrientationToTransform(i32 orientation, i32* mirror, i32* rotation);

#endif
