#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// A picture that the image picker handed over: the file it lies in and the MIME type the picker
// reported (empty when it reported none).
struct MkPickedImage
{
    QString path;
    QString mimeType;
};

// The platform's image picker, which takes a photo with the device camera (the rear one
// preferred, full metadata, no size or quality limit).
class MkImagePicker
{
public:
    virtual ~MkImagePicker() = default;

    // The photo taken, or none when the user cancelled. Raises MkPlatformException where there is
    // no camera support.
    virtual QCoro::Task<std::optional<MkPickedImage>> pickImageFromCamera() = 0;

    // This machine's picker: a desktop without camera support, which always raises.
    static MkImagePicker &system();
};
