// Resource providers: where the toolkit finds a resource addressed as kind + ":" + name.
//
// Kinds and names are matched without regard to case ("uidef:xml_init" finds
// "UIDEF:XML_INIT"). SQrcResProvider serves files compiled in with the Qt resource system
// under <prefix>/<KIND>/<NAME>.<any extension>; SMemResProvider serves texts given in memory
// (handy for layouts written by tests or tools).
//
// Threads: the user-interface thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class IResProvider {
public:
    virtual ~IResProvider() = default;
    // Fills `data` and returns true when the resource exists.
    virtual bool GetRawBuffer(const QString& kind, const QString& name, QByteArray& data) const = 0;
};

// Splits "KIND:NAME" into its parts; false when there is no ':' or either part is empty.
bool SplitResourceName(const QString& full, QString& kind, QString& name);

class SQrcResProvider : public IResProvider {
public:
    // `prefix` is a resource folder such as ":/pelicap".
    explicit SQrcResProvider(const QString& prefix);
    bool GetRawBuffer(const QString& kind, const QString& name, QByteArray& data) const override;
    int Count() const { return static_cast<int>(paths_.size()); }

private:
    QHash<QString, QString> paths_;  // "kind:name" in lower case -> file
};

class SMemResProvider : public IResProvider {
public:
    void Add(const QString& kindColonName, const QByteArray& data);
    bool GetRawBuffer(const QString& kind, const QString& name, QByteArray& data) const override;

private:
    QHash<QString, QByteArray> items_;
};
