// libmat of the stand-in host: plug-ins link it as they link the real one, and call nothing.
extern "C" int standin_mat_library_present()
{
    return 1;
}
