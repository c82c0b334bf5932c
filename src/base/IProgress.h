// Progress sink of the kernel's long operations; callers may pass null.
#pragma once

/// Position = finished stages x 100 + percent of the current stage.
class IProgress
{
public:
    virtual ~IProgress() {}
    virtual int GetPos() = 0;
    virtual void SetPos(int pos, bool update) = 0;
};
