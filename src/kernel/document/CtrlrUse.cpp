// The controller-use guard over FileCtrlrManager's use counting.
#include "kernel/document/CtrlrUse.h"

#include "base/IFormatController.h"
#include "kernel/app/FileCtrlrManager.h"

// Without a manager no controller is requested, so Get() is null and Close has nothing to give
// back.
CtrlrUse::CtrlrUse(FileCtrlrManager* manager, const std::wstring& path, IProgress* progress)
    : m_pManager(manager), m_pCtrlr(manager ? manager->CreateFileCtrlr(path, progress) : nullptr)
{
}

CtrlrUse::CtrlrUse(FileCtrlrManager* manager, IFormatController* ctrlr)
    : m_pManager(manager), m_pCtrlr(ctrlr)
{
}

CtrlrUse::~CtrlrUse() { Close(); }

CtrlrUse::CtrlrUse(CtrlrUse&& other) noexcept : m_pManager(other.m_pManager), m_pCtrlr(other.m_pCtrlr)
{
    // Only the source's controller is cleared, so its destructor gives nothing back and the use is
    // returned exactly once.
    other.m_pCtrlr = nullptr;
}

void CtrlrUse::Close()
{
    if (m_pCtrlr && m_pManager)
        m_pManager->CloseFileCtrlr(m_pCtrlr);
    // Cleared even without a manager, so a second Close, or the destructor after Close, does
    // nothing.
    m_pCtrlr = nullptr;
}

IFormatController* CtrlrUse::Release()
{
    IFormatController* ctrlr = m_pCtrlr;
    m_pCtrlr = nullptr;
    return ctrlr;
}
