#pragma once
// Where the tracked temporary folders are remembered between runs. The real
// one is the general-data record's `urlToDelete`; until it is plugged in, an
// in-memory list serves (tests use that too).

#include <QStringList>

#include <optional>

class TempFolderRegistry
{
public:
    virtual ~TempFolderRegistry() = default;
    // Folder paths; none when the record has no list yet.
    virtual std::optional<QStringList> urlToDelete() const = 0;
    virtual void setUrlToDelete(const QStringList &paths) = 0;

    // The registry in use; never null.
    static TempFolderRegistry &current();
    // Takes no ownership; nullptr goes back to the in-memory registry.
    static void setCurrent(TempFolderRegistry *registry);
};

class InMemoryTempFolderRegistry : public TempFolderRegistry
{
public:
    std::optional<QStringList> urlToDelete() const override { return m_paths; }
    void setUrlToDelete(const QStringList &paths) override { m_paths = paths; }
    void clear() { m_paths.reset(); }

private:
    std::optional<QStringList> m_paths;
};
