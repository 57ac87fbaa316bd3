/*
  dll.cc - the driver library as a loadable object.

  The library runs no code when it is loaded or unloaded: a driver manager
  may load it into any process at any time, and everything that must exist
  once per process is made by the first environment allocation and freed
  with the last one.  So this unit deliberately holds no constructor or
  destructor, and the library's exports come from the units of the entry
  points.
*/
