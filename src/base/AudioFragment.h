// One entry of a document's fragment list: a millisecond range of one source.
#pragma once

#include <vector>

class IFormatController;

/// Plain record without constructor. Ctrlr is not owned (the controller manager owns it).
struct AudioFragment
{
    IFormatController* Ctrlr;  ///< the source's controller
    int Start;                 ///< ms of source time
    int Length;                ///< ms
};

typedef std::vector<AudioFragment> AudioFragmentList;
