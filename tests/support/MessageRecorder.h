// Records what the code under test shows through KVMessageBox, for as long as it lives.
#pragma once

#include <string>
#include <vector>

#include "base/KVMessageBox.h"

namespace testsupport
{
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<std::wstring>& Messages() const { return m_Messages; }
    void Clear() { m_Messages.clear(); }

private:
    std::vector<std::wstring> m_Messages;
    MessageBoxHandler m_Previous;
};
}  // namespace testsupport
