#include "galleryappfixture.h"
#include "galleryscene.h"

#include "ui/components/handoff.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A hand-off to another program that failed: the window that asked says so at its top.
VANTREL_GALLERY_SCENE({
    .name = u"handoff-failed"_s,
    .size = { 900, 560 },
    .build = [](const QDir&) -> QWidget* {
        auto* canvas = new GalleryCanvas;
        auto* layout = new QVBoxLayout(canvas);
        layout->setContentsMargins(28, 80, 28, 28);
        auto* label = new QLabel(u"Shop \u2014 chat"_s);
        layout->addWidget(label);
        layout->addStretch(1);
        HandOff::report(label,
            Status::failure(u"No file manager could show /home/dev/shop.\n"
                            "gio: file:///home/dev/shop: No application is registered as handling this file"_s));
        return canvas;
    },
})
