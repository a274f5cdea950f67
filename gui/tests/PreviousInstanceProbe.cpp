// A program with one copy per user for the detector's tests: the first copy
// prints "first" and ends with 0 once it is activated; a later one prints
// "previous" and ends with 0. QV_INSTANCE_FOLDER, when set, replaces the
// runtime folder.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "gui/PreviousInstanceDetector.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) {
    return 3;
  }
  const char* folder = std::getenv("QV_INSTANCE_FOLDER");
  CPreviousInstanceDetector detector(QString::fromLocal8Bit(argv[1]),
                                     folder != nullptr ? QString::fromLocal8Bit(folder)
                                                       : CPreviousInstanceDetector::DefaultFolder());
  if (detector.ActivatePreviousInstance()) {
    std::printf("previous\n");
    return 0;
  }
  if (!detector.IsListening()) {
    return 4;
  }
  detector.SetActivationCallback([] {
    std::printf("activated\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  std::printf("first\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
