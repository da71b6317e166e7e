#pragma once

#include "chatbenchhome.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QTemporaryDir>

// A chat view benchmark's application: its home in a temporary folder
// (entered before the application starts), the app's palette, and motion
// reduced or not.
class ChatBenchApp {
public:
    ChatBenchApp(int& argc, char** argv, bool reduceMotion)
        : m_entered(enter(root, reduceMotion))
        , app(argc, argv)
    {
        QVPalette::install();
    }

    QTemporaryDir root;

private:
    static bool enter(const QTemporaryDir& root, bool reduceMotion)
    {
        qputenv("VANTREL_REDUCE_MOTION", reduceMotion ? "1" : "0");
        ChatBenchHome::enter(root);
        return true;
    }

    bool m_entered;

public:
    QApplication app;
};
