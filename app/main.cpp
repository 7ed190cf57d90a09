/*
 * Program entry: hands the arguments to Application::run and returns its exit code.
 */
#include "app/Application.h"

int main(int argc, char** argv) { return vantrel::Application::run(argc, argv); }
