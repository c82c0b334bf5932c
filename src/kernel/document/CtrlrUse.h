// One use of a format controller of the FileCtrlrManager, given back when the guard goes.
#pragma once

#include <string>

class FileCtrlrManager;
class IFormatController;
class IProgress;

/// Holds one use of a controller (CreateFileCtrlr) and gives it back (CloseFileCtrlr) in its
/// destructor, unless Release() handed the use on. The manager is not owned and must outlive
/// the guard. Move-only.
class CtrlrUse
{
public:
    /// Takes one use of the controller for `path` (the registered one or a newly opened one);
    /// Get() is null when there is none.
    CtrlrUse(FileCtrlrManager* manager, const std::wstring& path, IProgress* progress);
    /// Takes over a use the caller already holds (`ctrlr` may be null).
    CtrlrUse(FileCtrlrManager* manager, IFormatController* ctrlr);
    ~CtrlrUse();
    CtrlrUse(CtrlrUse&& other) noexcept;
    CtrlrUse& operator=(CtrlrUse&&) = delete;
    CtrlrUse(const CtrlrUse&) = delete;
    CtrlrUse& operator=(const CtrlrUse&) = delete;

    IFormatController* Get() const { return m_pCtrlr; }
    /// The controller as a `T` (dynamic_cast), null when it is none or of another class.
    template <class T>
    T* As() const
    {
        return dynamic_cast<T*>(m_pCtrlr);
    }
    explicit operator bool() const { return m_pCtrlr != nullptr; }

    /// Gives the use back now; Get() is null afterwards.
    void Close();
    /// Hands the use to the caller, who gives it back; Get() is null afterwards.
    IFormatController* Release();

private:
    FileCtrlrManager* m_pManager;
    IFormatController* m_pCtrlr;
};
