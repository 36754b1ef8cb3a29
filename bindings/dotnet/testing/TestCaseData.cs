// A case of a TestCaseSource, with a name of its own where the arguments make a poor one.
namespace Korin.Testing
{
    public sealed class TestCaseData
    {
        public TestCaseData(params object[] arguments) { Arguments = arguments ?? new object[] { null }; }

        public object[] Arguments { get; private set; }
        public string Name { get; private set; }

        public TestCaseData SetName(string name)
        {
            Name = name;
            return this;
        }
    }
}
