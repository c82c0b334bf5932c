// Undo history: recording, grouped undo and redo of fragment-list snapshots, and the closing
// of controllers that only dropped commands used.
#include "kernel/document/UndoManager.h"

#include <algorithm>
#include <list>

#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"

namespace
{
// True as soon as one fragment of the command's snapshot refers to the controller; a command with
// an empty snapshot uses no controller.
bool CommandUses(const UndoCommand& command, const IFormatController* ctrlr)
{
    for (const AudioFragment& f : command.Fragments)
    {
        if (f.Ctrlr == ctrlr)
            return true;
    }
    return false;
}

// Scans every command of one history. UsesCtrlr relies on it to keep open any controller that a
// remaining command still needs.
bool StackUses(const std::vector<UndoCommand>& stack, const IFormatController* ctrlr)
{
    for (const UndoCommand& c : stack)
    {
        if (CommandUses(c, ctrlr))
            return true;
    }
    return false;
}
}  // namespace

UndoManager::UndoManager(AudioFile* file)
    : m_pAudioFile(file), m_nGroupID(0), m_bGlue(false)
{
}

UndoManager::~UndoManager()
{
    ClearUndoStack();
    ClearRedoStack();
}

void UndoManager::AddUndo(UndoCommand& command)
{
    // A new command makes the redo history invalid. Emptying it here also closes the controllers
    // that only the redo commands kept open.
    ClearRedoStack();
    // Drops commands from the front (the oldest) until there is room, so after the push the
    // history holds at most kMaxUndo commands. For example, with 20 already held, one is dropped
    // and the new command brings the count back to 20.
    while (m_UndoStack.size() >= kMaxUndo)
    {
        UndoCommand oldest = m_UndoStack.front();
        // The oldest command is erased before its controllers are checked, so UsesCtrlr no longer
        // counts it as a user.
        m_UndoStack.erase(m_UndoStack.begin());
        if (oldest.Type == 0)
            RemoveRemovePasteCommand(oldest);
    }
    // Outside a glue span each command gets an id of its own. Inside a span, all commands share
    // the current id until EndGlueUndo advances it. For example, with m_nGroupID at 4 and glue on,
    // two AddUndo calls both get 4, and EndGlueUndo then moves the counter to 5.
    command.GroupID = m_nGroupID;
    if (!m_bGlue)
        ++m_nGroupID;
    m_UndoStack.push_back(command);
}

void UndoManager::StartGlueUndo()
{
    m_bGlue = true;
}

void UndoManager::EndGlueUndo()
{
    // The id advances only when glue was on, so an EndGlueUndo without a StartGlueUndo leaves the
    // ids unchanged.
    if (m_bGlue)
        ++m_nGroupID;
    m_bGlue = false;
}

int UndoManager::Undo()
{
    if (m_UndoStack.empty() || !m_pAudioFile)
        return -1;
    // Every consecutive command at the top that carries this GroupID is undone in one call. Each
    // one pushes the replaced state onto the redo history with the same id, so Redo later replays
    // them as one group.
    const int group = m_UndoStack.back().GroupID;
    int result = -1;
    while (!m_UndoStack.empty() && m_UndoStack.back().GroupID == group)
    {
        UndoCommand command = m_UndoStack.back();
        m_UndoStack.pop_back();
        // The value returned is the one from the last command processed, which is the oldest of
        // the group. A command whose Type is not 0 gives -1.
        result = ProcessUndoCommand(command);
    }
    return result;
}

int UndoManager::Redo()
{
    if (m_RedoStack.empty() || !m_pAudioFile)
        return -1;
    const int group = m_RedoStack.back().GroupID;
    int result = -1;
    // Mirrors Undo: it pops the whole top group, and each Restore puts the replaced state back on
    // the undo history.
    while (!m_RedoStack.empty() && m_RedoStack.back().GroupID == group)
    {
        UndoCommand command = m_RedoStack.back();
        m_RedoStack.pop_back();
        result = ProcessRedoCommand(command);
    }
    return result;
}

std::wstring UndoManager::GetUndoDescription() const
{
    return m_UndoStack.empty() ? std::wstring() : m_UndoStack.back().Description;
}

std::wstring UndoManager::GetRedoDescription() const
{
    return m_RedoStack.empty() ? std::wstring() : m_RedoStack.back().Description;
}

void UndoManager::ClearStack(std::vector<UndoCommand>& stack)
{
    // Removes commands oldest first. Each command is erased before its controllers are checked, so
    // only the commands still on the stack hold controllers open.
    while (!stack.empty())
    {
        UndoCommand command = stack.front();
        stack.erase(stack.begin());
        // Only Type 0 commands (fragment-list snapshots) have their controllers closed; commands
        // of other types are dropped without closing anything.
        if (command.Type == 0)
            CloseUnUsedCtlrs(command.Fragments);
    }
}

void UndoManager::ClearUndoStack()
{
    ClearStack(m_UndoStack);
}

void UndoManager::ClearRedoStack()
{
    ClearStack(m_RedoStack);
}

bool UndoManager::UsesCtrlr(const IFormatController* ctrlr) const
{
    return StackUses(m_UndoStack, ctrlr) || StackUses(m_RedoStack, ctrlr);
}

int UndoManager::ProcessUndoCommand(UndoCommand& command)
{
    // A command of another type gives -1 and records nothing on the opposite history.
    if (command.Type != 0)
        return -1;
    return ProcessRemovePasteFragmetUndo(command);
}

int UndoManager::ProcessRedoCommand(UndoCommand& command)
{
    if (command.Type != 0)
        return -1;
    return ProcessRemovePasteFragmetRedo(command);
}

void UndoManager::RemoveCommand(UndoCommand& command)
{
    if (command.Type == 0)
        RemoveRemovePasteCommand(command);
}

void UndoManager::RemoveRemovePasteCommand(UndoCommand& command)
{
    // Works on a copy because CloseUnUsedCtlrs empties the vector it is given.
    std::vector<AudioFragment> fragments = command.Fragments;
    CloseUnUsedCtlrs(fragments);
}

int UndoManager::ProcessRemovePasteFragmetUndo(UndoCommand& command)
{
    return Restore(command, m_RedoStack);
}

int UndoManager::ProcessRemovePasteFragmetRedo(UndoCommand& command)
{
    // The replaced state goes straight onto the undo history rather than through AddUndo. This
    // keeps the redo history, uses no new group id and skips the kMaxUndo limit.
    return Restore(command, m_UndoStack);
}

int UndoManager::Restore(UndoCommand& command, std::vector<UndoCommand>& other)
{
    if (!m_pAudioFile)
        return -1;
    // The document's current list is saved first, under the command's description and GroupID, so
    // the opposite operation restores it as part of the same group.
    UndoCommand replaced;
    replaced.Type = 0;
    replaced.Fragments = m_pAudioFile->GetAudioFragments();
    replaced.Description = command.Description;
    replaced.GroupID = command.GroupID;
    other.push_back(replaced);

    // Computed before the document is rebuilt, while `replaced` still holds the list that was
    // there before the restore.
    int cursor = CalculateCursorPos(replaced.Fragments, command.Fragments);
    m_pAudioFile->RemoveAllFragments(false);
    for (const AudioFragment& f : command.Fragments)
        m_pAudioFile->AddFragment(f.Ctrlr, f.Start, f.Length, false);
    return cursor;
}

int UndoManager::CalculateCursorPos(const std::vector<AudioFragment>& current,
                                    const std::vector<AudioFragment>& restored)
{
    // Walks both lists from their ends while the fragments share a controller, adding up the
    // length of the common tail; the cursor is the restored total minus that tail. For example,
    // current {A 0+1000, B 0+500} and restored {A 0+1000, C 0+200, B 0+500}: B matches (tail 500),
    // then A and C differ, so the walk stops. The total is 1700 and the cursor is 1200, the end of
    // C.
    long long tail = 0;
    size_t i = current.size();
    size_t j = restored.size();
    while (i > 0 && j > 0)
    {
        const AudioFragment& a = current[i - 1];
        const AudioFragment& b = restored[j - 1];
        if (a.Ctrlr != b.Ctrlr)
            break;
        if (a.Start == b.Start && a.Length == b.Length)
        {
            tail += a.Length;
            --i;
            --j;
            continue;
        }
        // Here the controller and the source end are the same but the starts differ: the shorter
        // piece is common, is counted, and the walk stops. For example, a {Start 300, Length 200}
        // and b {Start 100, Length 400} both end at 500; since a starts later, 200 is added.
        if (a.Start + a.Length == b.Start + b.Length)
            tail += a.Start > b.Start ? a.Length : b.Length;
        break;
    }
    long long total = 0;
    for (const AudioFragment& f : restored)
        total += f.Length;
    return static_cast<int>(total - tail);
}

void UndoManager::CloseUnUsedCtlrs(std::vector<AudioFragment>& fragments)
{
    // A std::list is used so controllers can be dropped by value with remove and remove_if. Nulls
    // and duplicates are skipped, so each controller is closed at most once.
    std::list<IFormatController*> candidates;
    for (const AudioFragment& f : fragments)
    {
        if (f.Ctrlr && std::find(candidates.begin(), candidates.end(), f.Ctrlr) == candidates.end())
            candidates.push_back(f.Ctrlr);
    }
    fragments.clear();
    if (m_pAudioFile)
    {
        // Controllers the document still uses stay open.
        for (IFormatController* used : m_pAudioFile->GetUsedCtrlrs())
            candidates.remove(used);
    }
    // Controllers referenced by any remaining command of either history stay open as well.
    candidates.remove_if([this](IFormatController* c) { return UsesCtrlr(c); });
    FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();
    for (IFormatController* c : candidates)
        manager->CloseFileCtrlr(c);
}
