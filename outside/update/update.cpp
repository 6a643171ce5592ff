// The updater the client starts beside itself at every launch. Updates are
// not delivered on this platform yet, so it has nothing to do and ends.
int main()
{
    return 0;
}
