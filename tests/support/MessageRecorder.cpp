// Message recorder: installs itself as the message box handler.
#include "support/MessageRecorder.h"

namespace testsupport
{
MessageRecorder::MessageRecorder()
{
    m_Previous = SetMessageBoxHandler([this](const std::wstring& text) { m_Messages.push_back(text); });
}

MessageRecorder::~MessageRecorder() { SetMessageBoxHandler(m_Previous); }
}  // namespace testsupport
