# Read by CTest after the discovered tests: the stress tests that do tens of seconds of real work
# by design (processes killed over and over, tens of thousands of events through the codecs, an
# xmllint process for each of 1,500 corpus pictures, a cursor inflated twice to its 256 MiB limit)
# get a longer bound than the one that catches a hung case, so a loaded machine does not time them
# out.
set(mk_long_tests
  MkLocalReviewEventCompactionTest.CutsAMonthIntoArchivesOfTenThousandEvents
  MkMarkdownDocumentCodecTest.WrittenTextIsAFixedPoint
  MkSafeFileCrashTest.DestinationsStayWholeWhenTheWritersAreKilled
  CommandHarnessTest.RandomScriptsKeepTheInvariantsAndUndoToTheOriginal
  MkCloudReviewEventBatchWriterTest.ALogOfExactlyTheLimitIsReadAndOneByteMoreIsRefused
  SvgParserCorpus.EveryFixtureParsesOrFailsCleanlyAndKeepsEveryElement
  MkCloudSnapshotCursorTest.ACursorInflatingPastTheLimitIsDamaged)
# They start first, so that on two cores none of them is left running alone at the end.
set_tests_properties(${mk_long_tests} PROPERTIES TIMEOUT 360 COST 1000)
# Twenty child processes that each start the test program, rebuild an index of 2,000 notes and are
# killed, each kill followed by the integrity checks: minutes of real work on a loaded machine.
# It starts beside the sync fault soak, which mostly waits on its children.
set_tests_properties(SearchIndexCrashTest.ARebuildKilledAtRandomMomentsLeavesAWholeIndex
  PROPERTIES TIMEOUT 900 COST 9500)
