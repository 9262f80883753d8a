// The built-in table of developer tools, used until a signed catalog is loaded (Catalog).
// Each tool: id, name, color, pill, blurb, detect {cli, files}, requires [{cli, install, auth}],
// secrets (environment keys its commands need, kept in the keyring) and presets (its buttons).
const CatalogData = (() => {
  const run = (command, destination) => Act.runCommand(command, destination);
  const preset = (id, label, icon, action, extra) => Object.assign({ id, label, icon, action }, extra || {});

  const BUILTIN = [
    {
      id: "git", name: "Git", color: "#F05032", pill: "git", blurb: "Version control for the project.",
      detect: { cli: "git", files: [".git"] },
      requires: [{ cli: "git", install: "sudo apt install git" }],
      presets: [
        preset("status", "Status", "list", run("git status", "session")),
        preset("review", "Review changes", "diff", { type: "reviewChanges", files: [] }),
        preset("commit", "Commit", "checkmark", Object.assign(run("git add -A && git commit -m ${message}", "background"), {
          inputs: [{ name: "message", label: "Message", placeholder: "What changed" }],
        })),
        preset("push", "Push", "arrow.up", run("git push", "background")),
      ],
    },
    {
      id: "github", name: "GitHub", color: "#8957E5", pill: "gh", blurb: "Pull requests and issues from the command line.",
      detect: { cli: "gh", files: [".github"] },
      requires: [{ cli: "gh", install: "sudo apt install gh", auth: "gh auth login" }],
      secrets: ["GH_TOKEN"],
      presets: [
        preset("pr", "Open pull request", "arrow.branch", run("gh pr create --web", "background")),
        preset("prs", "Pull requests", "list", run("gh pr status", "session")),
        preset("repo", "Open repository", "link", run("gh repo view --web", "background")),
      ],
    },
    {
      id: "npm", name: "npm", color: "#CB3837", pill: "npm", blurb: "Node.js packages and scripts.",
      detect: { cli: "npm", files: ["package.json", "package-lock.json"] },
      requires: [{ cli: "npm", install: "sudo apt install npm" }],
      presets: [
        preset("dev", "Dev server", "play", run("npm run dev", "newTerminal"), { triggers: ["always"] }),
        preset("test", "Test", "checkmark", run("npm test", "session")),
        preset("install", "Install", "arrow.down", run("npm install", "background")),
        preset("build", "Build", "hammer", run("npm run build", "session")),
      ],
    },
    {
      id: "pnpm", name: "pnpm", color: "#F69220", pill: "pnpm", blurb: "Fast Node.js package manager.",
      detect: { cli: "pnpm", files: ["pnpm-lock.yaml", "pnpm-workspace.yaml"] },
      requires: [{ cli: "pnpm", install: "npm install -g pnpm" }],
      presets: [
        preset("dev", "Dev server", "play", run("pnpm dev", "newTerminal")),
        preset("test", "Test", "checkmark", run("pnpm test", "session")),
        preset("install", "Install", "arrow.down", run("pnpm install", "background")),
      ],
    },
    {
      id: "yarn", name: "Yarn", color: "#2C8EBB", pill: "yarn", blurb: "Node.js package manager.",
      detect: { cli: "yarn", files: ["yarn.lock"] },
      requires: [{ cli: "yarn", install: "npm install -g yarn" }],
      presets: [
        preset("dev", "Dev server", "play", run("yarn dev", "newTerminal")),
        preset("test", "Test", "checkmark", run("yarn test", "session")),
        preset("install", "Install", "arrow.down", run("yarn install", "background")),
      ],
    },
    {
      id: "bun", name: "Bun", color: "#FBF0DF", pill: "bun", blurb: "JavaScript runtime and package manager.",
      detect: { cli: "bun", files: ["bun.lockb", "bun.lock", "bunfig.toml"] },
      requires: [{ cli: "bun", install: "npm install -g bun" }],
      presets: [
        preset("dev", "Dev server", "play", run("bun run dev", "newTerminal")),
        preset("test", "Test", "checkmark", run("bun test", "session")),
        preset("install", "Install", "arrow.down", run("bun install", "background")),
      ],
    },
    {
      id: "python", name: "Python", color: "#3776AB", pill: "py", blurb: "Python projects and tests.",
      detect: { cli: "python3", files: ["pyproject.toml", "requirements.txt", "setup.py", "Pipfile"] },
      requires: [{ cli: "python3", install: "sudo apt install python3" }],
      presets: [
        preset("test", "Test", "checkmark", run("python3 -m pytest", "session")),
        preset("venv", "Make venv", "shippingbox", run("python3 -m venv .venv", "background")),
      ],
    },
    {
      id: "uv", name: "uv", color: "#DE5FE9", pill: "uv", blurb: "Python packages and environments.",
      detect: { cli: "uv", files: ["uv.lock"] },
      requires: [{ cli: "uv", install: "pipx install uv" }],
      presets: [
        preset("sync", "Sync", "arrow.down", run("uv sync", "background")),
        preset("test", "Test", "checkmark", run("uv run pytest", "session")),
      ],
    },
    {
      id: "cargo", name: "Cargo", color: "#DEA584", pill: "rs", blurb: "Rust builds and tests.",
      detect: { cli: "cargo", files: ["Cargo.toml"] },
      requires: [{ cli: "cargo", install: "sudo apt install cargo" }],
      presets: [
        preset("build", "Build", "hammer", run("cargo build", "session")),
        preset("test", "Test", "checkmark", run("cargo test", "session")),
        preset("run", "Run", "play", run("cargo run", "newTerminal")),
      ],
    },
    {
      id: "go", name: "Go", color: "#00ADD8", pill: "go", blurb: "Go builds and tests.",
      detect: { cli: "go", files: ["go.mod"] },
      requires: [{ cli: "go", install: "sudo apt install golang" }],
      presets: [
        preset("test", "Test", "checkmark", run("go test ./...", "session")),
        preset("run", "Run", "play", run("go run .", "newTerminal")),
      ],
    },
    {
      id: "make", name: "Make", color: "#A2AAAD", pill: "make", blurb: "The project's Makefile targets.",
      detect: { cli: "make", files: ["Makefile", "makefile", "GNUmakefile"] },
      requires: [{ cli: "make", install: "sudo apt install make" }],
      presets: [
        preset("build", "Make", "hammer", run("make", "session")),
        preset("test", "Make test", "checkmark", run("make test", "session")),
      ],
    },
    {
      id: "docker", name: "Docker", color: "#2496ED", pill: "docker", blurb: "Containers and compose stacks.",
      detect: { cli: "docker", files: ["Dockerfile", "docker-compose.yml", "docker-compose.yaml", "compose.yaml", "compose.yml"] },
      requires: [{ cli: "docker", install: "sudo apt install docker.io" }],
      presets: [
        preset("up", "Compose up", "play", run("docker compose up", "newTerminal")),
        preset("ps", "Containers", "list", run("docker ps", "session")),
        preset("down", "Compose down", "stop", run("docker compose down", "background")),
      ],
    },
    {
      id: "vercel", name: "Vercel", color: "#FFFFFF", pill: "▲", blurb: "Deploy previews and production.",
      detect: { cli: "vercel", files: ["vercel.json", ".vercel"] },
      requires: [{ cli: "vercel", install: "npm install -g vercel", auth: "vercel login" }],
      secrets: ["VERCEL_TOKEN"],
      help: { VERCEL_TOKEN: "https://vercel.com/account/tokens" },
      presets: [
        preset("preview", "Deploy preview", "paperplane", run("vercel", "background")),
        preset("prod", "Deploy production", "paperplane.fill", run("vercel --prod", "background")),
      ],
    },
    {
      id: "netlify", name: "Netlify", color: "#00C7B7", pill: "ntl", blurb: "Deploy sites and functions.",
      detect: { cli: "netlify", files: ["netlify.toml"] },
      requires: [{ cli: "netlify", install: "npm install -g netlify-cli", auth: "netlify login" }],
      secrets: ["NETLIFY_AUTH_TOKEN"],
      help: { NETLIFY_AUTH_TOKEN: "https://app.netlify.com/user/applications#personal-access-tokens" },
      presets: [
        preset("preview", "Deploy preview", "paperplane", run("netlify deploy", "background")),
        preset("prod", "Deploy production", "paperplane.fill", run("netlify deploy --prod", "background")),
      ],
    },
    {
      id: "supabase", name: "Supabase", color: "#3ECF8E", pill: "supa", blurb: "Postgres database, auth and storage.",
      detect: { cli: "supabase", files: ["supabase"] },
      requires: [{ cli: "supabase", install: "npm install -g supabase", auth: "supabase login" }],
      secrets: ["SUPABASE_ACCESS_TOKEN"],
      help: { SUPABASE_ACCESS_TOKEN: "https://supabase.com/dashboard/account/tokens" },
      presets: [
        preset("start", "Start local", "play", run("supabase start", "newTerminal")),
        preset("studio", "Studio", "link", Act.openUrl("http://localhost:54323")),
        preset("migrate", "Push migrations", "arrow.up", run("supabase db push", "background")),
      ],
    },
    {
      id: "stripe", name: "Stripe", color: "#635BFF", pill: "stripe", blurb: "Payments: webhooks and the dashboard.",
      detect: { cli: "stripe", files: [] },
      requires: [{ cli: "stripe", install: "see https://docs.stripe.com/stripe-cli", auth: "stripe login" }],
      secrets: ["STRIPE_API_KEY"],
      help: { STRIPE_API_KEY: "https://dashboard.stripe.com/test/apikeys" },
      presets: [
        preset("listen", "Forward webhooks", "antenna", run("stripe listen --forward-to localhost:3000/api/webhooks", "newTerminal")),
        preset("dashboard", "Dashboard", "link", Act.openUrl("https://dashboard.stripe.com/test/payments")),
      ],
    },
    {
      id: "fly", name: "Fly.io", color: "#8B5CF6", pill: "fly", blurb: "Deploy apps close to users.",
      detect: { cli: "flyctl", files: ["fly.toml"] },
      requires: [{ cli: "flyctl", install: "see https://fly.io/docs/flyctl/install/", auth: "flyctl auth login" }],
      secrets: ["FLY_API_TOKEN"],
      help: { FLY_API_TOKEN: "https://fly.io/user/personal_access_tokens" },
      presets: [
        preset("deploy", "Deploy", "paperplane", run("flyctl deploy", "background")),
        preset("logs", "Logs", "list", run("flyctl logs", "newTerminal")),
      ],
    },
    {
      id: "firebase", name: "Firebase", color: "#FFCA28", pill: "fb", blurb: "Hosting, functions and emulators.",
      detect: { cli: "firebase", files: ["firebase.json", ".firebaserc"] },
      requires: [{ cli: "firebase", install: "npm install -g firebase-tools", auth: "firebase login" }],
      presets: [
        preset("emulators", "Emulators", "play", run("firebase emulators:start", "newTerminal")),
        preset("deploy", "Deploy", "paperplane", run("firebase deploy", "background")),
      ],
    },
    {
      id: "aws", name: "AWS", color: "#FF9900", pill: "aws", blurb: "Amazon Web Services command line.",
      detect: { cli: "aws", files: ["samconfig.toml", "cdk.json"] },
      requires: [{ cli: "aws", install: "see https://aws.amazon.com/cli/", auth: "aws configure" }],
      secrets: ["AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"],
      presets: [preset("whoami", "Who am I", "person", run("aws sts get-caller-identity", "background"))],
    },
  ];

  return { tools: BUILTIN, version: "builtin-1", services: ["https://tarvish.dev"] };
})();
