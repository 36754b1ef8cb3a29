// Uses the NuGet package's assembly as a .NET build output lays it out (the
// assembly, and runtimes/<rid>/native/ beside it): the library it carries, a
// stored cipher text and a round trip.
using System;
using System.IO;
using Korin;

static class Consumer
{
    const string Key = "packaging key";
    const string Stored = "a1078541530d680f71610e526e116c63661b226a687d"; // "Meet me at the mill"

    static int Fail(string message)
    {
        Console.Error.WriteLine("nupkg: " + message);
        return 1;
    }

    static int Main()
    {
        if (KorinEncrypt.Decrypt(Stored, Key) != "Meet me at the mill")
            return Fail("the stored cipher text does not decrypt");
        if (!KorinEncrypt.Matches(KorinEncrypt.Encrypt("packaged", Key), "PACKAGED", Key))
            return Fail("a round trip failed");
        string native = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "runtimes", "linux-x64", "native");
        string loaded = KorinEncrypt.Library.Path;
        if (Path.GetDirectoryName(Path.GetFullPath(loaded)) != Path.GetFullPath(native))
            return Fail("loaded " + loaded + ", not the package's copy in " + native);
        Console.WriteLine("nupkg: " + KorinEncrypt.Version() + " from " + loaded);
        return 0;
    }
}
