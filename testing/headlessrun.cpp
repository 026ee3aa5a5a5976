/*
 * Attaches a HeadlessBackend as the console, runs the application on it and detaches it before
 * returning the result.
 */
#include "testing/headlessrun.h"

#include "console/console.h"

RunResult RunHeadless(HeadlessBackend& backend, Application& application) {
  ConsoleAttach(&backend);
  RunResult result = RunDurgapp(application);
  ConsoleAttach(nullptr);
  return result;
}

RunResult RunHeadless(HeadlessBackend& backend) {
  Application application;
  return RunHeadless(backend, application);
}
