/*
 * Edits node trees and checks three things that must stay in step: the links between parents and
 * siblings, the root's registry of live ids, and the reports an edit sends. A live edit reaches
 * the root along two paths: recorders that are called during the edit, and a tracker that gathers
 * ids until takeChanges hands them over as a batch and starts afresh. Tests that read a batch
 * therefore often call takeChanges before the edit, so that it holds that edit alone. The tests at
 * the end ask such a batch which of its attached nodes are still live under a given root.
 */
#include "editor/mk_editor/document/model/mk_concurrent_modification_exception.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/history/mk_value_change_operation.h"
#include "editor/mk_editor/document/mk_document_test_nodes.h"

#include <gtest/gtest.h>

namespace {

// Logs every report a root receives, in order. The tracker's records are taken at each
// recorder call, so the log shows which tracker records came before which history call.
class ReportLog
{
public:
    // The recorders keep a pointer to this log, and the log a reference to the root. The root must
    // outlive the log, and the root must see no further child edits once the log is gone.
    explicit ReportLog(MkDocumentRootNode &root) : m_root(root)
    {
        root.setHistoryChildRecorders(
            [this](const MkNode::Ptr &parent, const MkNode::Ptr &child, qsizetype index) {
                // Draining the tracker before adding the entry puts "structural section" ahead of
                // "removed b from section at 1" if the parent was marked before the recorder was
                // called.
                flushTracker();
                m_entries.append(QStringLiteral("inserted %1 into %2 at %3")
                                     .arg(child->id(), parent->id())
                                     .arg(index));
            },
            [this](const MkNode::Ptr &parent, const MkNode::Ptr &child, qsizetype index) {
                flushTracker();
                m_entries.append(QStringLiteral("removed %1 from %2 at %3")
                                     .arg(child->id(), parent->id())
                                     .arg(index));
            });
    }

    // The last flush picks up what was tracked after the final recorder call, such as "attached
    // b". The exchange empties the log, so a second take shows later edits alone.
    QStringList take()
    {
        flushTracker();
        return std::exchange(m_entries, {});
    }

private:
    // Inside one flush the kinds come in a fixed order, whatever order they happened in. Just the
    // order between two flushes, with a recorder entry in between, tells what came first. Modified
    // ids are not logged.
    void flushTracker()
    {
        const MkDocumentChanges changes = m_root.takeChanges();
        for (const QString &id : changes.structurallyChangedParentIds()) {
            m_entries.append(QStringLiteral("structural ") + id);
        }
        for (const QString &id : changes.detachedNodeIds()) {
            m_entries.append(QStringLiteral("detached ") + id);
        }
        for (const QString &id : changes.attachedNodeIds()) {
            m_entries.append(QStringLiteral("attached ") + id);
        }
        for (const QString &id : changes.movedNodeIds()) {
            m_entries.append(QStringLiteral("moved ") + id);
        }
    }

    MkDocumentRootNode &m_root;
    QStringList m_entries;
};

// The members are initialised in the order they are declared, so a child has to stand above the
// parent that takes it. The shared pointers also keep nodes alive after a test removes them from
// the tree, unless the test resets them.
struct TreeFixture
{
    // root > section > a, b(b1), c
    std::shared_ptr<MkNode> b1 = mkTestNode("b1");
    std::shared_ptr<MkNode> a = mkTestNode("a");
    std::shared_ptr<MkNode> b = mkTestNode("b", {b1});
    std::shared_ptr<MkNode> c = mkTestNode("c");
    std::shared_ptr<MkNode> section = mkTestSection("section", {a, b, c});
    std::shared_ptr<MkDocumentRootNode> root = MkDocumentRootNode::create({section}, "root");
};

// Compares the child list with the links stored in the children: the first child has no previous
// sibling, the last no next one, and neighbours point at each other.
void expectLinksConsistent(const MkNode &parent)
{
    const auto &children = parent.children();
    for (qsizetype index = 0; index < children.size(); ++index) {
        EXPECT_EQ(children[index]->parent(), &parent);
        EXPECT_EQ(children[index]->previousSibling(), index > 0 ? children[index - 1].get() : nullptr);
        EXPECT_EQ(children[index]->nextSibling(),
                  index + 1 < children.size() ? children[index + 1].get() : nullptr);
    }
}

TEST(MkNodeTest, MoveReportsInFixedOrderAndComesOutAsMoved)
{
    TreeFixture tree;
    ReportLog log(*tree.root);
    // Adding a node that is already a child moves it. b leaves index 1, the list shrinks to a, c,
    // and b is appended at index 2.
    tree.section->addChild(tree.b);

    // The log drains the tracker in the insertion recorder, between detaching and attaching. The
    // tracker can't pair the two, so b and b1 show up as detached and then as attached, parent
    // before child.
    EXPECT_EQ(log.take(), (QStringList{"structural section", "removed b from section at 1",
                                       "detached b", "detached b1", "inserted b into section at 2",
                                       "attached b", "attached b1"}));
    EXPECT_EQ(mkChildIds(*tree.section), (QStringList{"a", "c", "b"}));
    expectLinksConsistent(*tree.section);

    // Without anyone taking changes in between, the same move is one "moved" batch.
    tree.root->setHistoryChildRecorders({}, {});
    // With no recorder draining the tracker halfway, the detaching and attaching of the same ids
    // meet in one batch and turn into a move, with nothing left in the other two sets.
    tree.section->insertChildAt(0, tree.b);
    const MkDocumentChanges changes = tree.root->takeChanges();
    EXPECT_EQ(changes.movedNodeIds().values(), (QStringList{"b", "b1"}));
    EXPECT_TRUE(changes.attachedNodeIds().isEmpty());
    EXPECT_TRUE(changes.detachedNodeIds().isEmpty());
}

TEST(MkNodeTest, AddChildOfLastChildRemovesAndReappendsAtSameIndex)
{
    TreeFixture tree;
    ReportLog log(*tree.root);
    // The move isn't skipped although c ends where it began: history gets a removal and an
    // insertion, both at index 2.
    tree.section->addChild(tree.c);
    EXPECT_EQ(log.take(), (QStringList{"structural section", "removed c from section at 2",
                                       "detached c", "inserted c into section at 2", "attached c"}));
}

TEST(MkNodeTest, MoveBetweenParentsReportsRemovalFromOldParentFirst)
{
    TreeFixture tree;
    ReportLog log(*tree.root);
    tree.a->addChild(tree.b1);
    // Both parents are marked before the first recorder call, the new one ahead of the old one, so
    // both structural entries stand before the removal.
    EXPECT_EQ(log.take(), (QStringList{"structural a", "structural b", "removed b1 from b at 0",
                                       "detached b1", "inserted b1 into a at 0", "attached b1"}));
    EXPECT_EQ(tree.b1->parent(), tree.a.get());
    EXPECT_FALSE(tree.b->hasChildren());
}

TEST(MkNodeTest, InsertChildAtCountsIndexWithTheMovedChildStillInTheList)
{
    auto x = mkTestNode("x");
    auto parent = mkTestNode("p", {mkTestNode("0"), x, mkTestNode("2"), mkTestNode("3")});
    // Index 3 is counted in 0, x, 2, 3 and so means "before 3". Taking x out of index 1 shifts
    // that place to 2, which gives 0, 2, x, 3.
    parent->insertChildAt(3, x);
    EXPECT_EQ(mkChildIds(*parent), (QStringList{"0", "2", "x", "3"}));
    expectLinksConsistent(*parent);
}

TEST(MkNodeTest, IndexOutsideTheListFails)
{
    auto parent = mkTestNode("p", {mkTestNode("0")});
    // With one child in the list, 2 lies beyond the place after the last child, 1 names no child,
    // and -1 lies before the first.
    EXPECT_THROW(parent->insertChildAt(2, mkTestNode("x")), MkArgumentException);
    EXPECT_THROW(parent->removeChildAt(1), MkArgumentException);
    EXPECT_THROW(parent->replaceChildAt(-1, mkTestNode("y")), MkArgumentException);
    EXPECT_EQ(mkChildIds(*parent), (QStringList{"0"}));
}

TEST(MkNodeTest, NodeCannotBecomeItsOwnDescendant)
{
    TreeFixture tree;
    // b already holds b1, so this would close a ring: each would own the other and both would be
    // cut off from the root.
    EXPECT_THROW(tree.b1->addChild(tree.b), MkArgumentException);
    EXPECT_THROW(tree.b->addChild(tree.b), MkArgumentException);
    // The refusal has to come before any link is cut, so both nodes still have their old parents.
    EXPECT_EQ(tree.b1->parent(), tree.b.get());
    EXPECT_EQ(tree.b->parent(), tree.section.get());
}

TEST(MkNodeTest, MutationsOfDetachedSubtreeReportNothing)
{
    TreeFixture tree;
    int recorderCalls = 0;
    tree.root->setHistoryChildRecorders(
        [&](const MkNode::Ptr &, const MkNode::Ptr &, qsizetype) { ++recorderCalls; },
        [&](const MkNode::Ptr &, const MkNode::Ptr &, qsizetype) { ++recorderCalls; });
    tree.root->setValueChangeRecorder([&](const auto &) { ++recorderCalls; });

    // This subtree has no root above it, so the four edits that follow have nowhere to report.
    // Removing index 0 takes d1 out and leaves d2.
    auto detached = mkTestNode("d", {mkTestNode("d1")});
    detached->addChild(mkTestNode("d2"));
    detached->removeChildAt(0);
    detached->setSeparatorBefore(QStringLiteral("\n"));
    detached->markModified();
    EXPECT_EQ(recorderCalls, 0);
    EXPECT_FALSE(tree.root->takeChanges().hasChanges());
    EXPECT_EQ(tree.root->nodeById("d2"), nullptr);

    // Attaching it is one recorded step that registers the whole subtree.
    tree.section->addChild(detached);
    // History gets one call for the top node of the attached subtree, while the tracker and the
    // registry take in d2 as well.
    EXPECT_EQ(recorderCalls, 1);
    EXPECT_EQ(tree.root->nodeById("d2"), detached->children().first());
    EXPECT_EQ(tree.root->takeChanges().attachedNodeIds().values(), (QStringList{"d", "d2"}));
}

TEST(MkNodeTest, RemovedSubtreeStaysAliveWithInternalLinksAndCanReturn)
{
    TreeFixture tree;
    std::weak_ptr<MkNode> watch = tree.b1;
    // After the two resets below, this returned pointer is what keeps b alive, and b's child list
    // is what keeps b1 alive.
    MkNode::Ptr removed = tree.section->removeChildAt(1);
    tree.b.reset();
    tree.b1.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(watch.lock()->parent(), removed.get());
    // Alive isn't live: the registry drops the whole subtree at removal, although the nodes still
    // exist.
    EXPECT_EQ(tree.root->nodeById("b1"), nullptr);

    tree.section->insertChildAt(0, removed);
    EXPECT_EQ(tree.root->nodeById("b1"), watch.lock());
    EXPECT_EQ(mkChildIds(*tree.section), (QStringList{"b", "a", "c"}));
}

TEST(MkNodeTest, DuplicateLiveIdFailsWithItsMessage)
{
    TreeFixture tree;
    try {
        // Another object with an id that is already live. The try block, unlike EXPECT_THROW, lets
        // the message be compared too.
        tree.section->addChild(mkTestNode("a"));
        FAIL() << "no error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Duplicate live node id \"a\"."));
    }
    // The same object registering again is fine, as is an id that two documents share.
    EXPECT_NO_THROW(tree.section->addChild(tree.a));
    // The registry belongs to one root, so the same id may name a different node in another
    // document.
    auto other = MkDocumentRootNode::create({mkTestNode("a")}, "root");
    EXPECT_NE(other->nodeById("a"), tree.root->nodeById("a"));
}

TEST(MkNodeTest, SameIdReplacementFailsWithItsMessageBeforeLinksChange)
{
    TreeFixture tree;
    tree.root->takeChanges();
    try {
        tree.section->replaceChildAt(0, mkTestNode("a"));
        FAIL() << "no error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Cannot replace node \"a\" with a different object using the same "
                                 "id. Mutate the existing node or create the replacement with a new "
                                 "id."));
    }
    EXPECT_EQ(tree.section->childAt(0), tree.a);
    // The section is marked as structurally changed before the id check throws, so the mark stays
    // in the batch although the children are as before.
    EXPECT_EQ(tree.root->takeChanges().structurallyChangedParentIds().values(),
              (QStringList{"section"}));
}

TEST(MkNodeTest, ReplaceChildAtReportsAndRelinks)
{
    TreeFixture tree;
    ReportLog log(*tree.root);
    auto replacement = mkTestNode("r");
    // Gives back the node that was replaced, now without parent or siblings. The replacement takes
    // over its index, so removal and insertion are both reported at 1.
    const MkNode::Ptr old = tree.section->replaceChildAt(1, replacement);
    EXPECT_EQ(old, tree.b);
    EXPECT_EQ(log.take(), (QStringList{"structural section", "removed b from section at 1",
                                       "detached b", "detached b1", "inserted r into section at 1",
                                       "attached r"}));
    EXPECT_EQ(old->parent(), nullptr);
    EXPECT_EQ(old->nextSibling(), nullptr);
    expectLinksConsistent(*tree.section);

    // A sibling taken as the replacement: its own removal is reported first, the index follows.
    tree.section->replaceChildAt(2, tree.a);
    // The list was a, r, c and index 2 meant c. Taking a out moves c to index 1, and the
    // replacement follows it there, so c is the one replaced and r, a remain.
    EXPECT_EQ(mkChildIds(*tree.section), (QStringList{"r", "a"}));
    expectLinksConsistent(*tree.section);
}

TEST(MkNodeTest, ReplaceByItselfRecordsNothingButClearsPreservedMarkdown)
{
    auto block = std::make_shared<MkTestLazyBlock>("block", QList<MkNode::Ptr>{mkTestNode("x")});
    block->setLazyMarkdown(QStringLiteral("x"));
    auto root = MkDocumentRootNode::create({mkTestSection("section", {block})}, "root");
    // Putting a child in its own place leaves tracker and list alone, yet it still counts as
    // touching the block, so the preserved source text is given up.
    block->replaceChildAt(0, block->childAt(0));
    const MkDocumentChanges changes = root->takeChanges();
    EXPECT_FALSE(changes.hasChanges());
    EXPECT_TRUE(changes.structurallyChangedParentIds().isEmpty());
    EXPECT_FALSE(block->preservedMarkdown().has_value());
}

TEST(MkNodeTest, RemoveChildOfNonChildReturnsFalseAndRecordsNothing)
{
    TreeFixture tree;
    // b1 is a grandchild of the section. Just direct children count, and a miss is answered with
    // false instead of an exception.
    EXPECT_FALSE(tree.section->removeChild(*tree.b1));
    EXPECT_FALSE(tree.root->takeChanges().hasChanges());
    EXPECT_TRUE(tree.section->removeChild(*tree.c));
    EXPECT_EQ(tree.root->takeChanges().detachedNodeIds().values(), (QStringList{"c"}));
}

TEST(MkNodeTest, ClearChildrenReportsFromHighestIndexDown)
{
    TreeFixture tree;
    ReportLog log(*tree.root);
    tree.section->clearChildren();
    // Removing from the end keeps each reported index true at its moment: 2, 1, 0. Inserting in
    // the opposite order at those indices rebuilds the list.
    EXPECT_EQ(log.take(),
              (QStringList{"structural section", "removed c from section at 2", "detached c",
                           "removed b from section at 1", "detached b", "detached b1",
                           "removed a from section at 0", "detached a"}));
    EXPECT_EQ(tree.a->parent(), nullptr);
    EXPECT_EQ(tree.b->nextSibling(), nullptr);
}

TEST(MkNodeTest, RecorderEditingTheListBeingWalkedFails)
{
    TreeFixture tree;
    bool edited = false;
    tree.root->setHistoryChildRecorders({}, [&](const MkNode::Ptr &parent, const MkNode::Ptr &,
                                                qsizetype) {
        // The flag limits the recorder to one edit, made while the first removal is reported. That
        // single edit is enough for clearChildren to notice that its list changed and to throw.
        if (!edited) {
            edited = true;
            parent->addChild(mkTestNode("intruder"));
        }
    });
    EXPECT_THROW(tree.section->clearChildren(), MkConcurrentModificationException);
}

TEST(MkNodeTest, ReplaceChildrenSilentlyKeepsRegistryWithoutReports)
{
    TreeFixture tree;
    int recorderCalls = 0;
    tree.root->setHistoryChildRecorders(
        [&](const MkNode::Ptr &, const MkNode::Ptr &, qsizetype) { ++recorderCalls; },
        [&](const MkNode::Ptr &, const MkNode::Ptr &, qsizetype) { ++recorderCalls; });
    tree.root->takeChanges();
    auto fresh = mkTestNode("fresh");
    // Keeps c and a in a new order, adds fresh and drops b. No recorder or tracker hears of it,
    // but the registry has to follow: fresh is found, and b1 goes with b.
    tree.section->replaceChildrenSilently({tree.c, fresh, tree.a});
    EXPECT_EQ(recorderCalls, 0);
    EXPECT_FALSE(tree.root->takeChanges().hasChanges());
    EXPECT_EQ(mkChildIds(*tree.section), (QStringList{"c", "fresh", "a"}));
    expectLinksConsistent(*tree.section);
    EXPECT_EQ(tree.root->nodeById("fresh"), fresh);
    EXPECT_EQ(tree.root->nodeById("c"), tree.c);
    EXPECT_EQ(tree.root->nodeById("b1"), nullptr);
    EXPECT_EQ(tree.b->parent(), nullptr);
}

TEST(MkNodeTest, AppendChildrenSilentlyAddsAfterTheLastWithoutReports)
{
    TreeFixture tree;
    int recorderCalls = 0;
    tree.root->setHistoryChildRecorders(
        [&](const MkNode::Ptr &, const MkNode::Ptr &, qsizetype) { ++recorderCalls; },
        [&](const MkNode::Ptr &, const MkNode::Ptr &, qsizetype) { ++recorderCalls; });
    tree.root->takeChanges();
    // The revision is asked of the class, not of one tree, so the test expects it to grow and not
    // to reach an exact value.
    const quint64 revision = MkNode::treeRevision();
    auto inner = mkTestNode("inner");
    auto fresh = mkTestNode("fresh", {inner});
    // b1 comes from its old parent, as a node taken over would.
    tree.section->appendChildrenSilently({fresh, tree.b1});
    EXPECT_EQ(recorderCalls, 0);
    EXPECT_FALSE(tree.root->takeChanges().hasChanges());
    EXPECT_GT(MkNode::treeRevision(), revision) << "a silent change is still a change";
    EXPECT_EQ(mkChildIds(*tree.section), (QStringList{"a", "b", "c", "fresh", "b1"}));
    expectLinksConsistent(*tree.section);
    EXPECT_FALSE(tree.b->hasChildren());
    EXPECT_EQ(tree.root->nodeById("fresh"), fresh);
    EXPECT_EQ(tree.root->nodeById("inner"), inner) << "the whole subtree is registered";
    EXPECT_EQ(tree.root->nodeById("b1"), tree.b1);
    EXPECT_EQ(tree.root->nodeById("a"), tree.a) << "the children before stay registered";
    EXPECT_THROW(tree.section->appendChildrenSilently({nullptr}), MkArgumentException);
    // Three children from the start and two appended. The list holding a null pointer is refused
    // before it changes anything.
    EXPECT_EQ(tree.section->childCount(), 5) << "a refused list adds nothing";
}

TEST(MkNodeTest, ConstructorTakesChildrenFromTheirOldParentSilently)
{
    TreeFixture tree;
    tree.root->takeChanges();
    // The constructor takes b1 away from b, which is live in the document. The old parent's list
    // is updated, but its root gets no report.
    auto adopter = mkTestNode("adopter", {tree.b1});
    EXPECT_EQ(tree.b1->parent(), adopter.get());
    EXPECT_FALSE(tree.b->hasChildren());
    EXPECT_FALSE(tree.root->takeChanges().hasChanges());
}

TEST(MkNodeTest, NodeByIdFindsRootAndLiveNodes)
{
    TreeFixture tree;
    EXPECT_EQ(tree.root->nodeById("root"), tree.root);
    EXPECT_EQ(tree.root->nodeById("b1"), tree.b1);
    EXPECT_EQ(tree.root->nodeById("nope"), nullptr);
    EXPECT_EQ(tree.b1->root(), tree.root.get());
    EXPECT_EQ(mkTestNode("loose")->root(), nullptr);
}

TEST(MkNodeTest, NodeByIdTellsNumberIdsFromTextIdsSpelledAlike)
{
    auto number = mkTestNode("MkNode-7");
    auto padded = mkTestNode("MkNode-007");
    auto root = MkDocumentRootNode::create({mkTestSection("section", {number, padded})}, "root");
    // The first id is kept as a number and the second as text. A lookup must tell the two forms
    // apart, and "MkNode-07" matches neither.
    EXPECT_EQ(root->nodeById("MkNode-7"), number);
    EXPECT_EQ(root->nodeById("MkNode-007"), padded);
    EXPECT_EQ(root->nodeById("MkNode-07"), nullptr);
    EXPECT_EQ(root->nodeById("MkNode-8"), nullptr);
    // Removing the number id mustn't take the text id with it, although both digits read as 7.
    root->childAt(0)->removeChild(*number);
    EXPECT_EQ(root->nodeById("MkNode-7"), nullptr);
    EXPECT_EQ(root->nodeById("MkNode-007"), padded);
}

TEST(MkNodeTest, SubtreeTakenSilentlyOutOfADocumentIsNoLongerLiveThere)
{
    TreeFixture tree;
    // A constructor takes b over without a report, but b and its child still have to leave the
    // registry of their former root.
    auto adopter = mkTestNode("adopter", {tree.b});
    EXPECT_EQ(tree.root->nodeById("b"), nullptr);
    EXPECT_EQ(tree.root->nodeById("b1"), nullptr);
    EXPECT_EQ(tree.root->nodeById("a"), tree.a);

    // Once gone, the moved nodes leave nothing behind that a lookup could reach.
    std::weak_ptr<MkNode> gone = tree.b1;
    // The adopter holds b and b holds b1, so all three pointers must go before the nodes are
    // destroyed. The lookup afterwards must not reach a destroyed node.
    tree.b.reset();
    tree.b1.reset();
    adopter.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(tree.root->nodeById("b1"), nullptr);

    // The same holds for a silent swap that takes a child from another parent of the tree.
    auto fresh = mkTestNode("fresh", {tree.c});
    // The constructor of fresh took c out of the section, so c isn't live until the next line
    // attaches fresh with c inside it.
    EXPECT_EQ(tree.root->nodeById("c"), nullptr);
    tree.section->addChild(fresh);
    EXPECT_EQ(tree.root->nodeById("c"), tree.c);
}

TEST(MkNodeTest, DocumentRootCannotBecomeAChild)
{
    TreeFixture tree;
    auto other = MkDocumentRootNode::create({mkTestSection("other-section")}, "other");
    try {
        tree.section->addChild(other);
        FAIL() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("other"))) << error.message().toStdString();
    }
    // The constructor refuses a document root among its children just as addChild does.
    EXPECT_THROW(mkTestNode("holder", {other}), MkArgumentException);
    EXPECT_EQ(other->parent(), nullptr);
    EXPECT_EQ(mkChildIds(*tree.section), (QStringList{"a", "b", "c"}));
    // The refused root keeps its own children and its own registry.
    EXPECT_EQ(other->nodeById("other-section"), other->childAt(0));
}

TEST(MkNodeTest, SeparatorReadsBackAsSetWhicheverTextItIs)
{
    TreeFixture tree;
    const std::optional<QString> separators[] = {
        QStringLiteral("\n"), QStringLiteral("\n\n"), QStringLiteral("\n\n\n\n"),
        QString(),         std::nullopt,           QStringLiteral("  \n\t\n"),
        QStringLiteral("\n"),
    };
    // One node goes through all the values in turn, from long to empty, to none and back to the
    // first, so a value left over from an earlier step would show.
    for (const std::optional<QString> &separator : separators) {
        tree.b->setSeparatorBefore(separator);
        EXPECT_EQ(tree.b->separatorBefore(), separator)
            << (separator ? separator->toStdString() : std::string("none"));
    }
    tree.a->setSeparatorBefore(QString());
    EXPECT_TRUE(tree.a->separatorBefore().has_value()) << "an empty separator is not none";
    // A node whose separator was not set answers none, which is not the same as an empty text.
    EXPECT_FALSE(tree.c->separatorBefore().has_value());
}

TEST(MkNodeTest, FirstModificationClearsPreservedMarkdownOfTopBlock)
{
    struct Case
    {
        // A row names one kind of edit and says whether the block's preserved Markdown outlives
        // it. The edit gets the block, the node inside it and the text node inside that.
        const char *name;
        std::function<void(MkNode &block, MkNode &inner, MkTextNode &text)> mutate;
        bool keepsPreserved;
    };
    // The separator stands before the block and render invalidation touches no content, so both
    // keep the source text. The other edits change or mark something inside the block, at whatever
    // depth, and the text no longer describes it.
    const QList<Case> cases{
        {"separator", [](MkNode &block, MkNode &, MkTextNode &) {
             block.setSeparatorBefore(QStringLiteral("\n\n\n"));
         }, true},
        {"render invalidation", [](MkNode &, MkNode &inner, MkTextNode &) { inner.markRenderInvalidated(); }, true},
        {"markModified deep inside", [](MkNode &, MkNode &inner, MkTextNode &) { inner.markModified(); }, false},
        {"text change", [](MkNode &, MkNode &, MkTextNode &text) { text.setText(QStringLiteral("new")); }, false},
        {"child added", [](MkNode &, MkNode &inner, MkTextNode &) { inner.addChild(mkTestNode("n")); }, false},
        {"child removed", [](MkNode &block, MkNode &, MkTextNode &) { block.removeChildAt(1); }, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The tree is built anew for each row, since a text cleared by one edit would hide what
        // the next one does.
        auto text = mkTestText("text", QStringLiteral("old"));
        auto inner = mkTestNode("inner", {text});
        auto block = std::make_shared<MkTestLazyBlock>("block", QList<MkNode::Ptr>{inner, mkTestNode("other")});
        block->setLazyMarkdown(QStringLiteral("source"));
        // Taking the lazy text marks the block as parsed and leaves the preserved copy in place,
        // which is the state the edits start from.
        block->takeLazyMarkdown();
        auto root = MkDocumentRootNode::create({mkTestSection("section", {block})}, "root");
        testCase.mutate(*block, *inner, *text);
        EXPECT_EQ(block->preservedMarkdown().has_value(), testCase.keepsPreserved);
        EXPECT_TRUE(block->isMarkdownParsed());
    }
}

TEST(MkNodeTest, DetachedBlockStillClearsItsOwnPreservedMarkdown)
{
    auto inner = mkTestNode("inner");
    auto block = std::make_shared<MkTestLazyBlock>("block", QList<MkNode::Ptr>{inner});
    block->setLazyMarkdown(QStringLiteral("source"));
    // There is no root here, so the clearing can't depend on one: the modification climbs from
    // inner to the block at the top.
    inner->markModified();
    EXPECT_FALSE(block->preservedMarkdown().has_value());
    // Just the preserved copy is dropped. The text still waiting to be parsed stays, as the
    // content would otherwise be lost.
    EXPECT_EQ(block->lazyMarkdown(), QStringLiteral("source"));
}

TEST(MkNodeTest, LazyMarkdownLifeCycle)
{
    MkTestLazyBlock block("b");
    EXPECT_TRUE(block.isMarkdownParsed());
    block.setLazyMarkdown(QStringLiteral("*x*"));
    EXPECT_FALSE(block.isMarkdownParsed());
    // The first take hands out the text and marks the block as parsed. The preserved copy stays,
    // and a second take finds nothing.
    EXPECT_EQ(block.takeLazyMarkdown(), QStringLiteral("*x*"));
    EXPECT_TRUE(block.isMarkdownParsed());
    EXPECT_EQ(block.preservedMarkdown(), QStringLiteral("*x*"));
    EXPECT_FALSE(block.takeLazyMarkdown().has_value());
}

TEST(MkNodeTest, ContainingTopBlock)
{
    TreeFixture tree;
    // The answer for b1 is the ancestor directly below the section. The section and the root
    // answer with themselves.
    EXPECT_EQ(tree.b1->containingTopBlock(), tree.b.get());
    EXPECT_EQ(tree.b->containingTopBlock(), tree.b.get());
    EXPECT_EQ(tree.section->containingTopBlock(), tree.section.get());
    EXPECT_EQ(tree.root->containingTopBlock(), tree.root.get());
    auto loose = mkTestNode("loose", {mkTestNode("inner", {mkTestNode("leaf")})});
    // Without a section above, the climb from leaf over inner ends at the topmost node, loose.
    EXPECT_EQ(loose->childAt(0)->childAt(0)->containingTopBlock(), loose.get());
}

TEST(MkNodeTest, SeparatorSetterRecordsValueChangeThatReplays)
{
    TreeFixture tree;
    std::shared_ptr<MkValueChangeOperation> recorded;
    tree.root->setValueChangeRecorder([&](const auto &operation) { recorded = operation; });
    tree.root->takeChanges();

    tree.b->setSeparatorBefore(QStringLiteral("\n\n\n"));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->fieldKey(), QStringLiteral("b:separatorBefore"));
    // An invalid variant stands for "no separator", which keeps it apart from an empty text, so
    // undo can go back to none.
    EXPECT_FALSE(recorded->oldValue().isValid());
    EXPECT_EQ(recorded->newValue().toString(), QStringLiteral("\n\n\n"));
    EXPECT_EQ(tree.root->takeChanges().modifiedNodeIds().values(), (QStringList{"b"}));

    // Replaying goes through the setter again, which records anew (the history ignores
    // recordings during its own replay).
    const auto first = recorded;
    // Undo runs the setter, which records again and overwrites recorded. The copy in first keeps
    // the original operation for the redo.
    first->undo();
    EXPECT_FALSE(tree.b->separatorBefore().has_value());
    first->redo();
    EXPECT_EQ(tree.b->separatorBefore(), QStringLiteral("\n\n\n"));

    // Cleared first, because the redo above has just recorded an operation. The setter below then
    // gets the value the node already has and must leave the pointer empty.
    recorded.reset();
    tree.b->setSeparatorBefore(QStringLiteral("\n\n\n"));
    EXPECT_FALSE(recorded) << "an unchanged value records nothing";
}

TEST(MkNodeTest, TextSetterReportsOldAndNewText)
{
    auto text = mkTestText("t", QStringLiteral("old"));
    auto root = MkDocumentRootNode::create({mkTestNode("section", {text})}, "root");
    QStringList calls;
    root->setTextChangeRecorder([&](const std::shared_ptr<MkTextNode> &node, const QString &oldText,
                                    const QString &newText) {
        calls.append(node->id() + QLatin1Char(':') + oldText + QLatin1Char('>') + newText);
    });
    root->takeChanges();
    // The text is already "old", so this call reports nothing and the list below holds a single
    // entry.
    text->setText(QStringLiteral("old"));
    text->setText(QStringLiteral("new"));
    EXPECT_EQ(calls, (QStringList{"t:old>new"}));
    EXPECT_EQ(root->takeChanges().modifiedNodeIds().values(), (QStringList{"t"}));
    EXPECT_EQ(text->contentLength(), 3);
}

TEST(MkNodeTest, ContentOffsetBeforeChildNeedsADirectChild)
{
    auto first = mkTestText("one", QStringLiteral("abc"));
    auto image = mkTestNode("image");
    auto second = mkTestText("two", QStringLiteral("de"));
    auto paragraph = std::make_shared<MkRichTextNode>(QList<MkNode::Ptr>{first, image, second},
                                                      "p", QStringLiteral("abc?de"));
    EXPECT_EQ(paragraph->contentOffsetBeforeChild(*first), 0);
    // "abc" takes three places and the image one, so the second text starts at 4. In the
    // paragraph's text the "?" stands at the image's place.
    EXPECT_EQ(paragraph->contentOffsetBeforeChild(*second), 4);
    try {
        // A node that isn't a child has no offset. The exception must name its id as well as give
        // the reason.
        paragraph->contentOffsetBeforeChild(*mkTestNode("stranger"));
        FAIL() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Child must belong to this rich-text node.")));
        EXPECT_TRUE(error.message().contains(QStringLiteral("stranger")));
    }
}

TEST(MkNodeTest, DeepTreesAreWalkedAndDestroyedWithoutRecursion)
{
    constexpr int kDepth = 100000;
    MkNode::Ptr chain = mkTestNode("leaf");
    std::weak_ptr<MkNode> leaf = chain;
    // Each round wraps the chain in one more parent, which becomes its owner, so the leaf ends up
    // 100,000 levels deep. One nested call per level could exhaust the stack.
    for (int level = 0; level < kDepth; ++level) {
        chain = mkTestNode(QString::number(level), {chain});
    }
    auto root = MkDocumentRootNode::create({chain}, "root");
    EXPECT_EQ(root->nodeById("leaf"), leaf.lock());
    EXPECT_EQ(leaf.lock()->root(), root.get());
    root->removeChildAt(0);
    // The 100,000 wrappers and the leaf itself make 100,001 detached ids.
    EXPECT_EQ(root->takeChanges().detachedNodeIds().size(), kDepth + 1);
    // This was the last owner of the removed chain, so the whole chain is destroyed here. The
    // expired leaf shows that no level was kept.
    chain.reset();
    EXPECT_TRUE(leaf.expired());
}

TEST(MkNodeTest, SurvivingChildOfDestroyedTreeLosesItsLinks)
{
    auto survivor = mkTestNode("survivor");
    {
        // The root is a temporary owner: at the closing brace it goes, with section and a. The
        // survivor is also held outside, and its plain parent and sibling pointers have to be
        // reset or they would point at destroyed nodes.
        auto root = MkDocumentRootNode::create({mkTestNode("section", {mkTestNode("a"), survivor})}, "root");
    }
    EXPECT_EQ(survivor->parent(), nullptr);
    EXPECT_EQ(survivor->previousSibling(), nullptr);
}

// A batch hands over the nodes it saw attached, answering as the registry would.
TEST(MkNodeTest, BatchGivesTheLiveNodeOfEachAttachedId)
{
    TreeFixture tree;
    tree.root->takeChanges();
    // A numbered id (as new nodes get) and a text one.
    const std::shared_ptr<MkNode> child = mkTestNode(createNodeId());
    const std::shared_ptr<MkNode> added = mkTestNode("added", {child});
    tree.section->insertChildAt(1, added);
    // a is detached and attached again within the same batch, so it counts as moved and isn't in
    // the attached set.
    tree.section->addChild(tree.a);
    MkDocumentChanges changes = tree.root->takeChanges();
    // The indices used below are positions in this list, parent before child: 0 is added, 1 is its
    // child. A wrong list stops the test here.
    ASSERT_EQ(changes.attachedNodeIds().values(), (QStringList{"added", child->id()}));
    EXPECT_EQ(changes.liveAttachedNode(0, *tree.root), added.get());
    EXPECT_EQ(changes.liveAttachedNode(1, *tree.root), child.get());
    EXPECT_TRUE(changes.isAttachedNodeId(*added));
    EXPECT_TRUE(changes.isAttachedNodeId(*child));
    // Moved, untouched and never-seen nodes are not in the attached set.
    EXPECT_FALSE(changes.isAttachedNodeId(*tree.a));
    EXPECT_FALSE(changes.isAttachedNodeId(*tree.section));
    EXPECT_FALSE(changes.isAttachedNodeId(*mkTestNode(createNodeId())));

    // Swapped out silently for a node of the same id: the registry's node comes back.
    const std::shared_ptr<MkNode> replacement = mkTestNode(child->id());
    // The batch still knows the old child under this id. The answer has to come from the registry
    // as it is now, and that holds the replacement.
    added->replaceChildrenSilently({replacement});
    EXPECT_EQ(changes.liveAttachedNode(1, *tree.root), replacement.get());
    // Gone from the tree: none.
    tree.section->removeChild(*added);
    EXPECT_EQ(changes.liveAttachedNode(0, *tree.root), nullptr);
    EXPECT_EQ(changes.liveAttachedNode(1, *tree.root), nullptr);
}

TEST(MkNodeTest, BatchBuiltByHandLooksAttachedNodesUpById)
{
    TreeFixture tree;
    // This batch gets ids and no nodes, so a live node can be found just by asking the root for
    // the id. An id the root doesn't know gives null.
    const MkDocumentChanges changes({"b", "missing"}, {}, {}, {}, {}, {}, true);
    EXPECT_EQ(changes.liveAttachedNode(0, *tree.root), tree.b.get());
    EXPECT_EQ(changes.liveAttachedNode(1, *tree.root), nullptr);
    // Membership goes by id alone, so it works without a node in the batch.
    EXPECT_TRUE(changes.isAttachedNodeId(*tree.b));
    EXPECT_FALSE(changes.isAttachedNodeId(*tree.a));
}

} // namespace

// What a batch found live is settled once per registry state and per root: asked of another
// root first, it still answers for its own; a change to the registry is seen at once.
TEST(MkNodeTest, BatchAnswersLivenessForTheRootItIsAskedOf)
{
    TreeFixture tree;
    TreeFixture other;
    tree.root->takeChanges();
    const std::shared_ptr<MkNode> added = mkTestNode(createNodeId());
    tree.section->addChild(added);
    const MkDocumentChanges changes = tree.root->takeChanges();
    ASSERT_EQ(changes.attachedNodeIds().size(), 1);
    // The wrong root is asked first on purpose: an answer kept without its root would then come
    // back in the next line as null.
    EXPECT_EQ(changes.liveAttachedNode(0, *other.root), nullptr);
    EXPECT_EQ(changes.liveAttachedNode(0, *tree.root), added.get());
    // attachedNode gives the node the batch saw, without asking any root, so it still answers the
    // same after the move below.
    EXPECT_EQ(changes.attachedNode(0), added.get());

    // Moved into the other document: live there, no longer here.
    other.section->addChild(added);
    // The move took the node out of this root's registry after the batch had already found it
    // live, so the earlier answer may not be used again.
    EXPECT_EQ(changes.liveAttachedNode(0, *tree.root), nullptr);
    EXPECT_EQ(changes.liveAttachedNode(0, *other.root), added.get());
    EXPECT_EQ(changes.attachedNode(0), added.get());
}

// The passes over a batch look at the nodes that did not come in inside another attached block:
// a block with its run leads, the run does not; a section and a block under it both lead.
TEST(MkNodeTest, LeadingAttachedIndicesSkipNodesInsideAttachedBlocks)
{
    TreeFixture tree;
    tree.root->takeChanges();
    const std::shared_ptr<MkNode> run = mkTestNode("run");
    const std::shared_ptr<MkNode> block = mkTestNode("block", {run});
    const std::shared_ptr<MkNode> inner = mkTestNode("inner");
    const std::shared_ptr<MkNode> newSection = mkTestSection("new-section", {inner});
    tree.section->addChild(block);
    tree.root->addChild(newSection);
    tree.b->addChild(mkTestNode("under-b"));
    const MkDocumentChanges changes = tree.root->takeChanges();
    ASSERT_EQ(changes.attachedNodeIds().values(),
              (QStringList{"block", "run", "new-section", "inner", "under-b"}));
    // run (1) is skipped because its parent block came in with it. inner (3) stays although
    // new-section came in too, because a section doesn't cover the blocks under it. under-b (4)
    // leads because its parent b was there before.
    EXPECT_EQ(changes.leadingAttachedIndices(*tree.root), (QList<qsizetype>{0, 2, 3, 4}));
    EXPECT_EQ(changes.closestAttachedAncestor(*run), block.get());
    // Here a section does count: the closest attached ancestor may be a section or a block.
    // new-section itself sits under the root, which wasn't attached, so it has none.
    EXPECT_EQ(changes.closestAttachedAncestor(*inner), newSection.get());
    EXPECT_EQ(changes.closestAttachedAncestor(*newSection), nullptr);

    // Taken out again: asked anew, the block and its run are gone.
    tree.section->removeChild(*block);
    // The numbers are still positions in the unchanged batch. 0 drops out because block is no
    // longer live, and run doesn't move up in its place because it left the tree too.
    EXPECT_EQ(changes.leadingAttachedIndices(*tree.root), (QList<qsizetype>{2, 3, 4}));
}
