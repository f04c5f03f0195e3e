# Read by CTest after the discovered tests: the stress tests that do tens of seconds of real work
# by design (processes killed over and over, tens of thousands of events through the codecs) get a
# longer bound than the one that catches a hung case, so a loaded machine does not time them out.
set(mk_long_tests
  SearchIndexCrashTest.ARebuildKilledAtRandomMomentsLeavesAWholeIndex
  MkLocalReviewEventCompactionTest.CutsAMonthIntoArchivesOfTenThousandEvents
  MkMarkdownDocumentCodecTest.WrittenTextIsAFixedPoint
  MkSafeFileCrashTest.DestinationsStayWholeWhenTheWritersAreKilled)
set_tests_properties(${mk_long_tests} PROPERTIES TIMEOUT 360)
