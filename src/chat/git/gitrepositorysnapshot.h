#pragma once

#include <QList>
#include <QString>

// One status entry of a repository.
struct GitFileChange {
    QString path;
    friend bool operator==(const GitFileChange&, const GitFileChange&) = default;
};

// What one look at a repository found.
struct GitRepositorySnapshot {
    QString rootPath;
    QList<GitFileChange> changes;
    friend bool operator==(const GitRepositorySnapshot&, const GitRepositorySnapshot&) = default;
};
