// The kernel's hook chains and single hooks, through which components plug
// in error texts, warning levels, start and stop callbacks and counters.
#include <atomic>

#include "kt_general.h"

extern "C" {
KT_API HookNode *gptErrMsgChain;
KT_API HookNode *gptErrLvlChain;
// Walked from the head by CallInitChain, with phase 0 at start-up and phase 1 at shutdown.
KT_API HookNode *gptLibInitChain;
KT_API HookNode *gptSysInfoChain;
KT_API HookNode *gptResLoadChain;
KT_API HookNode *gptLogReadChain;
KT_API ActionNode *gptActionCountChain;

KT_API KTErrMsgFn gpfnErrMsgHook;
KT_API KTFatalErrorHookFn gpfnFatalErrorHook;
KT_API KTReportActionHookFn gpfnReportActionHook;
KT_API KTHookFn gpfnSysInfoHook;
KT_API KTUserInputHookFn gpfnUserInputHook;
KT_API KTUserOutputHookFn gpfnUserOutputHook;
// FirstStartup points this at KTCalcCrc before it opens the main configuration.
KT_API KTHookFn gpfnIniCrcHook;
}

namespace {

// Links or unlinks one node of a singly linked chain; Node has ptNext.
template <typename Node>
bool IsLinked(Node *head, const Node *node) {
    for (Node *n = head; n != nullptr; n = n->ptNext) {
        if (n == node) return true;
    }
    return false;
}

// Walks the addresses of the links rather than the nodes, so the head is removed like any other
// node. A node that is not in the chain is left untouched.
template <typename Node>
void Unlink(Node **chain, Node *node) {
    for (Node **link = chain; *link != nullptr; link = &(*link)->ptNext) {
        if (*link == node) {
            *link = node->ptNext;
            node->ptNext = nullptr;
            return;
        }
    }
}

// A null callback asks for removal. The node's memory belongs to the caller and must stay valid
// while it is linked.
void HookUnderLock(HookNode **chain, HookNode *node, KTHookFn callback) {
    if (chain == nullptr || node == nullptr) return;
    if (callback != nullptr) {
        // Linking a node twice would also make the chain circular: a head node would become its
        // own successor.
        if (IsLinked(*chain, node)) return;  // a linked node keeps its callback
        node->pfnCallback = callback;
        // New nodes go in front, so after linking A and then B a walk meets B first.
        node->ptNext = *chain;
        *chain = node;
    } else {
        Unlink(chain, node);
    }
}

// The number of actions now in progress, not a running total.
std::atomic<int64_t> g_actionCount{0};

}  // namespace

extern "C" KT_API void KTLibraryHook(HookNode **pptChain, HookNode *ptNode, KTHookFn pfnCallback) {
    KTLibraryHookLock(pptChain, ptNode, pfnCallback, &ghHookChainLock);
}

extern "C" KT_API void KTLibraryHookLock(HookNode **pptChain, HookNode *ptNode, KTHookFn pfnCallback,
                                         RecursiveLock *ptLock) {
    // A null lock means that no locking is done here, and the caller has to keep others off the
    // chain.
    if (ptLock != nullptr) _LockGrab(ptLock);
    HookUnderLock(pptChain, ptNode, pfnCallback);
    if (ptLock != nullptr) _LockRelease(ptLock);
}

extern "C" KT_API void KTActionHook(ActionNode **pptChain, ActionNode *ptNode, const char *psLabel) {
    if (pptChain == nullptr || ptNode == nullptr) return;
    _LockGrab(&ghHookChainLock);
    if (psLabel != nullptr) {
        if (!IsLinked(*pptChain, ptNode)) {
            // Reset only on linking, so a repeated call for a linked node keeps its count and
            // label. The label is kept as a pointer and must outlive the node's time in the chain.
            ptNode->qwCount = 0;
            ptNode->psLabel = psLabel;
            ptNode->ptNext = *pptChain;
            *pptChain = ptNode;
        }
    } else {
        Unlink(pptChain, ptNode);
    }
    _LockRelease(&ghHookChainLock);
}

// A non-null action begins one and null ends one, and the two must be paired. The hook hears only
// the outermost pair: with two nested actions the counter goes 0, 1, 2, 1, 0, and the hook is
// called on the first step with the action and on the last with null.
extern "C" KT_API void KTReportAction(const void *pvAction) {
    if (pvAction != nullptr) {
        if (g_actionCount.fetch_add(1) == 0 && gpfnReportActionHook != nullptr) gpfnReportActionHook(pvAction);
    } else {
        if (g_actionCount.fetch_sub(1) == 1 && gpfnReportActionHook != nullptr) gpfnReportActionHook(nullptr);
    }
}
